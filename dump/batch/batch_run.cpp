#include "batch/batch_run.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace {

void record_verdict(BatchRun& run, KvfVerdict verdict) {
    if (verdict != KVF_VERDICT_VALID) run.all_valid = false;
}

void write_line(BatchRun& run, const std::string& line) {
    if (!run.failed && !output_text(*run.output, line)) run.failed = true;
}

BatchSlot& slot_at(BatchRun& run, size_t index) { return run.slots[index % run.slots.size()]; }

void work(BatchRun* run, size_t worker) {
    FileExaminer& examiner = run->examiners[worker];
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
        const size_t count = std::min(run->added - first, batch_items_per_take);
        run->taken += count;
        guard.unlock();
        for (size_t i = first; i < first + count; ++i) {
            BatchSlot& slot = slot_at(*run, i);
            slot.line.clear();
            slot.verdict = run->examine(run->context, examiner, slot.item, slot.line);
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
        run.slot_done.wait(guard, [&run] { return slot_at(run, run.written).done; });
        run.writer_waiting = false;
    }
    while (run.written < run.added) {
        BatchSlot& slot = slot_at(run, run.written);
        if (!slot.done) return;
        // The slot is the writer's until `written` moves past it.
        record_verdict(run, slot.verdict);
        write_line(run, slot.line);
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

void file_examiner_release(FileExaminer& examiner) {
    if (examiner.folder_descriptor >= 0) close(examiner.folder_descriptor);
    examiner.folder_descriptor = -1;
    folder_handle_release(examiner.folder);
    examiner.folder = nullptr;
    release_file_check(examiner.check);
}

void batch_item_release(BatchItem& item) {
    folder_handle_release(item.folder);
    item.folder = nullptr;
}

void batch_start(BatchRun& run, unsigned jobs, ExamineItem examine, const void* context,
                 OutputBuffer& output) {
    run.examine = examine;
    run.context = context;
    run.output = &output;
    run.all_valid = true;
    run.failed = false;
    run.added = run.taken = run.written = 0;
    run.published.store(0, std::memory_order_relaxed);
    run.closing = false;
    run.idle_workers = 0;
    run.writer_waiting = false;
    run.examiner.folder_descriptor = -1;
    if (jobs <= 1) return;
    try {
        run.slots.resize(size_t{jobs} * batch_window_per_job);
        run.examiners.resize(jobs);
        run.workers.reserve(jobs);
    } catch (const std::bad_alloc&) {
        run.slots.clear();
        run.examiners.clear();
        return; // no room for the window: one job
    }
    for (FileExaminer& examiner : run.examiners) examiner.folder_descriptor = -1;
    for (unsigned worker = 0; worker < jobs; ++worker) {
        try {
            run.workers.emplace_back(work, &run, size_t{worker});
        } catch (const std::exception&) {
            break; // fewer threads (none: one job); the ones started do the work
        }
    }
    if (run.workers.empty()) run.slots.clear();
}

bool batch_add(BatchRun& run, BatchItem&& item) {
    if (run.failed) {
        batch_item_release(item);
        return false;
    }
    // Standard input is read only once every line before it is written, as
    // one job would: a failed write stops the run before it is consumed.
    if (item.kind == batch_standard_input && !run.workers.empty()) {
        {
            std::unique_lock<std::mutex> guard(run.lock);
            while (run.written < run.added) write_finished(run, guard, true);
        }
        if (run.failed) return false;
        run.line.clear();
        const KvfVerdict verdict = run.examine(run.context, run.examiner, item, run.line);
        record_verdict(run, verdict);
        write_line(run, run.line);
        return !run.failed;
    }
    if (run.workers.empty()) {
        run.line.clear();
        const KvfVerdict verdict = run.examine(run.context, run.examiner, item, run.line);
        batch_item_release(item);
        record_verdict(run, verdict);
        write_line(run, run.line);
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
    for (FileExaminer& examiner : run.examiners) file_examiner_release(examiner);
    file_examiner_release(run.examiner);
    return !run.failed;
}
