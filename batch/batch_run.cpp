#include "batch_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <utility>

namespace {

// Writes an item's line and counts its outcome; the progress display, if
// any, is brought up to date.
void write_line(BatchRun& run, const std::string& line, BatchOutcome outcome) {
    ++run.counts[outcome];
    if (!run.failed && !line.empty() && !output_text(*run.output, line)) run.failed = true;
    if (run.progress != nullptr && !run.failed) {
        progress_update(*run.progress, *run.output, run.known,
                        run.counts[batch_succeeded] + run.counts[batch_failed] +
                            run.counts[batch_skipped],
                        run.counts[batch_failed]);
    }
}

BatchOutcome examine_here(BatchRun& run, BatchWorker& worker, const BatchItem& item,
                          std::string& line) {
    line.clear();
    // A state that could not be made is tried again for each item.
    if (worker.state == nullptr && run.work.make_state != nullptr)
        worker.state = run.work.make_state(run.work.context);
    return run.work.examine(run.work.context, worker, item, line);
}

void release_worker(const BatchRun& run, BatchWorker& worker) {
    batch_worker_drop_folder(worker);
    if (worker.state != nullptr && run.work.release_state != nullptr)
        run.work.release_state(worker.state);
    worker.state = nullptr;
}

// A worker record with its state; false when the state cannot be made.
bool make_worker(const BatchRun& run, BatchWorker& worker, bool own_folders) {
    worker = BatchWorker{nullptr, nullptr, -1, own_folders};
    if (run.work.make_state == nullptr) return true;
    worker.state = run.work.make_state(run.work.context);
    return worker.state != nullptr;
}

BatchSlot& slot_at(BatchRun& run, size_t index) { return run.slots[index % run.slots.size()]; }

void run_worker(BatchRun* run, size_t index) {
    BatchWorker& worker = run->worker_records[index];
    std::unique_lock<std::mutex> guard(run->lock);
    for (;;) {
        while (run->taken == run->added && !run->closing) {
            // Look again for a while before sleeping: waking a sleeping
            // worker costs the writer more than the next items take to come.
            const size_t taken = run->taken;
            guard.unlock();
            bool more = false;
            for (unsigned round = 0; round < batch_spin_rounds && !more; ++round) {
                std::this_thread::yield();
                more = run->published.load(std::memory_order_acquire) != taken;
            }
            guard.lock();
            // Whatever came meanwhile (items, the close) is seen under the
            // lock before sleeping, so no wake-up is missed.
            if (more || run->taken != run->added || run->closing) continue;
            ++run->idle_workers;
            run->work_ready.wait(guard);
            --run->idle_workers;
        }
        if (run->taken == run->added) return; // closing, nothing left
        const size_t first = run->taken;
        const size_t per_take =
            run->work.items_per_take != 0 ? run->work.items_per_take : batch_items_per_take;
        const size_t count = std::min(run->added - first, per_take);
        run->taken += count;
        guard.unlock();
        for (size_t i = first; i < first + count; ++i) {
            BatchSlot& slot = slot_at(*run, i);
            slot.outcome = examine_here(*run, worker, slot.item, slot.line);
            batch_item_release(slot.item);
        }
        guard.lock();
        for (size_t i = first; i < first + count; ++i) slot_at(*run, i).done = true;
        if (run->writer_waiting && first <= run->written) run->slot_done.notify_one();
    }
}

// Writes the lines of the finished items at the head of the window, in
// order; with `wait_for_one`, first waits until the oldest is finished.
// Called with the lock held.
void write_finished(BatchRun& run, std::unique_lock<std::mutex>& guard, bool wait_for_one) {
    if (wait_for_one && run.written < run.added) {
        // Whatever was added and not yet taken must find a worker first.
        if (run.taken < run.added && run.idle_workers > 0) run.work_ready.notify_all();
        run.writer_waiting = true;
        if (run.progress == nullptr) {
            run.slot_done.wait(guard, [&run] { return slot_at(run, run.written).done; });
        } else {
            // The display stays alive while a long item is worked on.
            while (!run.slot_done.wait_for(guard, std::chrono::milliseconds(100),
                                           [&run] { return slot_at(run, run.written).done; }))
                progress_tick(*run.progress, *run.output);
        }
        run.writer_waiting = false;
    }
    while (run.written < run.added) {
        BatchSlot& slot = slot_at(run, run.written);
        if (!slot.done) return;
        // The slot is the writer's until `written` moves past it.
        write_line(run, slot.line, slot.outcome);
        slot.done = false;
        ++run.written;
    }
}

void stop_workers(BatchRun& run) {
    {
        std::lock_guard<std::mutex> guard(run.lock);
        run.closing = true;
    }
    run.work_ready.notify_all();
    for (std::thread& worker : run.workers) worker.join();
    run.workers.clear();
}

} // namespace

int batch_folder_descriptor(BatchWorker& worker, FolderHandle* folder) {
    if (!worker.own_folders) return folder_handle_descriptor(folder);
    if (worker.folder == folder && worker.folder_descriptor >= 0) return worker.folder_descriptor;
    batch_worker_drop_folder(worker);
    worker.folder = folder_handle_share(folder);
    worker.folder_descriptor =
        openat(folder_handle_descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return worker.folder_descriptor >= 0 ? worker.folder_descriptor
                                         : folder_handle_descriptor(folder);
}

void batch_worker_drop_folder(BatchWorker& worker) {
    if (worker.folder_descriptor >= 0) close(worker.folder_descriptor);
    worker.folder_descriptor = -1;
    folder_handle_release(worker.folder);
    worker.folder = nullptr;
}

void batch_item_release(BatchItem& item) {
    folder_handle_release(item.folder);
    item.folder = nullptr;
}

void batch_start(BatchRun& run, unsigned jobs, const BatchWork& work, OutputBuffer& output,
                 bool own_folders) {
    run.work = work;
    run.output = &output;
    run.progress = nullptr;
    for (size_t& count : run.counts) count = 0;
    run.other_failure = false;
    run.failed = false;
    run.known = 0;
    run.added = run.taken = run.written = 0;
    run.published.store(0, std::memory_order_relaxed);
    run.closing = false;
    run.idle_workers = 0;
    run.writer_waiting = false;
    // Without its state the calling thread's worker still runs: the
    // program's examine reports that it found no memory.
    make_worker(run, run.worker, own_folders);
    if (jobs <= 1) return;
    try {
        run.slots.resize(size_t{jobs} * batch_window_per_job);
        run.worker_records.resize(jobs);
        run.workers.reserve(jobs);
    } catch (const std::bad_alloc&) {
        run.slots.clear();
        run.worker_records.clear();
        return; // no room for the window: one job
    }
    for (unsigned worker = 0; worker < jobs; ++worker) {
        if (make_worker(run, run.worker_records[worker], own_folders)) continue;
        for (unsigned made = 0; made <= worker; ++made)
            release_worker(run, run.worker_records[made]);
        run.slots.clear();
        run.worker_records.clear();
        return; // no memory for the workers' state: one job
    }
    for (unsigned worker = 0; worker < jobs; ++worker) {
        try {
            run.workers.emplace_back(run_worker, &run, size_t{worker});
        } catch (const std::exception&) {
            break; // fewer threads (none: one job); the ones started do the work
        }
    }
    if (run.workers.empty()) run.slots.clear();
}

bool batch_all_succeeded(const BatchRun& run) {
    return run.counts[batch_failed] == 0 && !run.other_failure;
}

size_t batch_items_known(const BatchRun& run) { return run.known; }

bool batch_add(BatchRun& run, BatchItem&& item) {
    if (run.failed) {
        batch_item_release(item);
        return false;
    }
    item.sequence = run.known++;
    if (run.work.added != nullptr) run.work.added(run.work.context, item);
    // Standard input is read only once every line before it is written, as
    // one job would: a failed write stops the run before it is consumed.
    if (item.kind == batch_standard_input && !run.workers.empty()) {
        {
            std::unique_lock<std::mutex> guard(run.lock);
            while (run.written < run.added) write_finished(run, guard, true);
        }
        if (run.failed) return false;
        const BatchOutcome outcome = examine_here(run, run.worker, item, run.line);
        batch_item_release(item);
        write_line(run, run.line, outcome);
        return !run.failed;
    }
    if (run.workers.empty()) {
        const BatchOutcome outcome = examine_here(run, run.worker, item, run.line);
        batch_item_release(item);
        write_line(run, run.line, outcome);
        return !run.failed;
    }
    std::unique_lock<std::mutex> guard(run.lock);
    write_finished(run, guard, run.added - run.written == run.slots.size());
    if (run.failed) {
        batch_item_release(item);
        return false;
    }
    BatchSlot& slot = slot_at(run, run.added);
    slot.item = std::move(item);
    item.folder = nullptr;
    slot.done = false;
    ++run.added;
    run.published.store(run.added, std::memory_order_release);
    // Idle workers are woken together once a quarter of the window waits
    // for them, not for each item: a wake-up costs the writer more than an
    // item costs a worker.
    const bool wake = run.idle_workers > 0 && run.added - run.taken >= run.slots.size() / 4;
    guard.unlock();
    if (wake) run.work_ready.notify_all();
    return true;
}

bool batch_write_oldest(BatchRun& run) {
    if (run.workers.empty()) return false;
    std::unique_lock<std::mutex> guard(run.lock);
    if (run.written == run.added) return false;
    write_finished(run, guard, true);
    return true;
}

bool batch_finish(BatchRun& run) {
    if (!run.workers.empty()) {
        {
            std::unique_lock<std::mutex> guard(run.lock);
            while (run.written < run.added) write_finished(run, guard, true);
        }
        stop_workers(run);
    }
    for (BatchWorker& worker : run.worker_records) release_worker(run, worker);
    run.worker_records.clear();
    release_worker(run, run.worker);
    return !run.failed;
}
