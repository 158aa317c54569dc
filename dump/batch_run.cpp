/*
 * Runs an examine function over items, on worker threads when more than one job is asked for and
 * otherwise in the caller's thread, and writes the lines in the order the items were added. The
 * slots form a ring indexed by three counts, with written <= taken <= added and added - written at
 * most the ring's size. Workers take and examine; batch_add and batch_finish write. batch_start
 * comes first and batch_finish last, since it drains the ring and joins the threads.
 */
#include "batch_run.h"

#include <system_error>
#include <utility>

namespace {

void record_verdict(BatchRun& run, KvfVerdict verdict) {
    if (verdict != verdict_valid) run.all_valid = false;
}

// After a failed write the lines are dropped, but `written` still advances, so the ring drains and
// batch_finish can end.
void write_line(BatchRun& run, const std::string& line) {
    if (!run.failed && !output_text(*run.output, line)) run.failed = true;
}

void work(BatchRun* run, size_t worker) {
    FileExaminer& examiner = run->examiners[worker];
    std::unique_lock<std::mutex> guard(run->lock);
    for (;;) {
        run->work_ready.wait(guard, [run] { return run->taken < run->added || run->closing; });
        if (run->taken == run->added) return; // closing, nothing left
        // With 8 slots, item 10 goes to slot 2.
        BatchSlot& slot = run->slots[run->taken % run->slots.size()];
        ++run->taken;
        // The examination runs unlocked: `taken` has passed this slot, so no other worker picks
        // it, and the writer waits for `done`.
        guard.unlock();
        slot.line.clear();
        slot.verdict = run->examine(run->context, examiner, slot.item, slot.line);
        batch_item_release(slot.item);
        guard.lock();
        slot.done = true;
        run->slot_done.notify_one();
    }
}

// Writes the lines of the finished items at the head of the window, in
// order; with `wait_for_one`, waits until at least the oldest is written.
// Called with the lock held.
void write_finished(BatchRun& run, std::unique_lock<std::mutex>& guard, bool wait_for_one) {
    for (;;) {
        if (run.written == run.added) return;
        BatchSlot& slot = run.slots[run.written % run.slots.size()];
        if (!slot.done) {
            if (!wait_for_one) return;
            run.slot_done.wait(guard, [&slot] { return slot.done; });
        }
        wait_for_one = false;
        // The slot is ours until `written` moves past it.
        record_verdict(run, slot.verdict);
        write_line(run, slot.line);
        slot.done = false;
        ++run.written;
    }
}

void stop_workers(BatchRun& run) {
    {
        std::lock_guard<std::mutex> guard(run.lock);
        // Set under the lock, or a worker between its test and its sleep could miss the wake-up
        // and the join would hang.
        run.closing = true;
    }
    run.work_ready.notify_all();
    for (std::thread& worker : run.workers) worker.join();
    run.workers.clear();
}

} // namespace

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
    run.closing = false;
    if (jobs <= 1) return;
    // Both vectors get their size before a thread starts, since workers keep references into them.
    run.slots.resize(size_t{jobs} * batch_window_per_job);
    run.examiners.resize(jobs);
    for (unsigned worker = 0; worker < jobs; ++worker) {
        try {
            run.workers.emplace_back(work, &run, size_t{worker});
        } catch (const std::system_error&) {
            break; // fewer threads: the ones started do the work
        }
    }
    if (run.workers.empty()) run.slots.clear();
}

// Takes over the item's folder handle on every path, also when it returns false.
bool batch_add(BatchRun& run, BatchItem&& item) {
    if (run.failed) {
        batch_item_release(item);
        return false;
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
    // A full ring must free its oldest slot before the new item can go in.
    if (run.added - run.written == run.slots.size()) write_finished(run, guard, true);
    write_finished(run, guard, false);
    if (run.failed) {
        batch_item_release(item);
        return false;
    }
    BatchSlot& slot = run.slots[run.added % run.slots.size()];
    slot.item = std::move(item);
    item.folder = nullptr;
    slot.done = false;
    ++run.added;
    guard.unlock();
    run.work_ready.notify_one();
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
    return !run.failed;
}
