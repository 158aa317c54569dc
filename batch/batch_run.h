// Examining files on several threads while the lines come out in the order
// the files were named.  The caller hands in one item at a time; workers
// examine the items of a window of bounded size; the calling thread writes
// each item's line as soon as every item before it is written.  With one
// job there are no threads: each item is examined and written at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch_progress.h"
#include "output_buffer.h"
#include "tree_walk.h"

enum BatchItemKind {
    batch_named_file,        // a name as given: opened by name, looked up when that fails
    batch_folder_file,       // a file a walk found: opened in its folder
    batch_unreadable_folder, // a folder a walk could not read (error)
    batch_standard_input,    // "-"
    batch_list_dash,         // a "-" inside a list: not standard input, an error of its own
    batch_name_too_long,     // a list record longer than PATH_MAX: `path` holds its start
    batch_out_of_memory,     // no memory to go on with a PATH or a walk: `name` says what
};

struct BatchItem {
    BatchItemKind kind;
    std::string path;     // as printed
    FolderHandle* folder; // batch_folder_file: the item's own reference
    std::string name;     // batch_folder_file: the name in that folder;
                          // batch_out_of_memory: the message
    int error;            // batch_unreadable_folder: errno
    size_t below_root;    // batch_folder_file: where the path below the walked folder starts
    size_t sequence;      // set by batch_add: the item's place in the run, from 0
};

// What one thread keeps from item to item: the program's own state, and
// the folder of the last file a walk found, opened again by this thread
// alone (threads that open files through one shared descriptor contend for
// it in the kernel).
struct BatchWorker {
    void* state;           // made by BatchWork::make_state; null when none
    FolderHandle* folder;  // a reference the worker holds, so it is never another's
    int folder_descriptor; // -1 when none
    bool own_folders;      // false when descriptors are short: the shared one is used
};

// The worker's descriptor of the folder of a walked item: its own copy, or
// the shared one when it cannot have its own.
int batch_folder_descriptor(BatchWorker& worker, FolderHandle* folder);
// Gives the worker's own folder descriptor back (when descriptors run short).
void batch_worker_drop_folder(BatchWorker& worker);

// How an item ended, counted by the run (and shown by its progress).
enum BatchOutcome {
    batch_succeeded,
    batch_failed,
    batch_skipped,
    batch_outcome_count,
};

// What a program does with each item.  `examine` writes the item's line
// (possibly empty) into `line` and may run on any worker, at the same time
// as others with their own worker records.
struct BatchWork {
    const void* context;
    BatchOutcome (*examine)(const void* context, BatchWorker& worker, const BatchItem& item,
                            std::string& line);
    // Each worker's own state, made before the workers start (null: none).
    void* (*make_state)(const void* context);
    void (*release_state)(void* state);
    // Items a worker takes at once: many for short items (fewer wake-ups),
    // one for long ones (even shares, and items begun in order); 0: the
    // default of batch_items_per_take.
    size_t items_per_take;
    // Called on the calling thread as each item is added, in order, before
    // any worker sees it; null when not needed.
    void (*added)(const void* context, const BatchItem& item);
};

struct BatchSlot {
    BatchItem item;
    std::string line;
    BatchOutcome outcome;
    bool done;
};

struct BatchRun {
    BatchWork work;
    OutputBuffer* output;
    BatchProgress* progress;            // null when none is shown
    size_t counts[batch_outcome_count]; // items written, by outcome
    bool other_failure; // a failure outside the items (a list that could not be read)
    bool failed;        // a write failed: nothing more is examined or written

    // With one job: the calling thread's worker.
    BatchWorker worker;
    std::string line;

    // With more: a ring of slots; items [written, added) are in it,
    // [written, taken) handed to workers.
    std::vector<BatchSlot> slots;
    std::vector<std::thread> workers;
    std::vector<BatchWorker> worker_records;
    size_t known; // items added, whatever the number of jobs
    size_t added;
    std::atomic<size_t> published; // `added`, for workers that look without the lock
    size_t taken;
    size_t written;
    bool closing;
    unsigned idle_workers; // workers waiting for an item
    bool writer_waiting;   // the calling thread waits for the oldest item
    std::mutex lock;
    std::condition_variable work_ready; // an item was added, or the run closes
    std::condition_variable slot_done;  // the oldest item was finished
};

// Slots in flight for each job, and the most items a worker takes at once:
// idle workers are woken when a quarter of the window waits, the writer only
// when it waits, so that a busy run makes few system calls.
constexpr size_t batch_window_per_job = 64;
constexpr size_t batch_items_per_take = 16;
// How often an idle worker looks for new items (yielding between looks)
// before it sleeps.
constexpr unsigned batch_spin_rounds = 200;

// Starts the run with `jobs` threads (at least 1); when they cannot be
// started, the run goes on with fewer, or with one on the calling thread.
// `own_folders`: each worker may open its own copy of a walked folder.
void batch_start(BatchRun& run, unsigned jobs, const BatchWork& work, OutputBuffer& output,
                 bool own_folders = true);
// Adds the next item (the run takes it over).  False once a write failed:
// the caller stops adding.
bool batch_add(BatchRun& run, BatchItem&& item);
// Waits until the oldest item in flight is finished and writes the lines
// that are ready; false when none is in flight.  Lets the caller bound what
// the items in flight hold.
bool batch_write_oldest(BatchRun& run);
// Waits for every item added, writes their lines and ends the threads.
// False when a write failed.
bool batch_finish(BatchRun& run);
// True when every item succeeded or was skipped and nothing else failed.
bool batch_all_succeeded(const BatchRun& run);
// Items added so far.
size_t batch_items_known(const BatchRun& run);

void batch_item_release(BatchItem& item);
