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

#include "batch/file_check.h"
#include "batch/output_buffer.h"
#include "batch/tree_walk.h"

enum BatchItemKind {
    batch_named_file,        // a name the lookup found: opened by name
    batch_folder_file,       // a file a walk found: opened in its folder
    batch_unreadable_folder, // a folder a walk could not read (error)
    batch_not_found,         // a name the lookup did not find
    batch_standard_input,    // "-"
    batch_out_of_memory,     // no memory to go on with a PATH or a walk: `name` says what
};

struct BatchItem {
    BatchItemKind kind;
    std::string path;     // as printed
    FolderHandle* folder; // batch_folder_file: the item's own reference
    std::string name;     // batch_folder_file: the name in that folder;
                          // batch_named_file: the name given, when the lookup
                          // found another (else empty);
                          // batch_out_of_memory: the message
    int error;            // batch_unreadable_folder: errno
};

// What one thread needs to examine files, reused from file to file.
struct FileExaminer {
    FileCheck check;
    std::vector<uint8_t> bytes;
    // The folder of the last file a walk found, opened again by this thread
    // alone: threads that open files through one shared descriptor contend
    // for it in the kernel.
    FolderHandle* folder;  // a reference the examiner holds, so it is never another's
    int folder_descriptor; // -1 when none
};

// Closes the examiner's own folder descriptor.
void file_examiner_release(FileExaminer& examiner);

// Examines the item and writes its line into `line`; returns its verdict.
typedef KvfVerdict (*ExamineItem)(const void* context, FileExaminer& examiner,
                                  const BatchItem& item, std::string& line);

struct BatchSlot {
    BatchItem item;
    std::string line;
    KvfVerdict verdict;
    bool done;
};

struct BatchRun {
    ExamineItem examine;
    const void* context;
    OutputBuffer* output;
    bool all_valid;
    bool failed; // a write failed: nothing more is examined or written

    // With one job: the calling thread's examiner.
    FileExaminer examiner;
    std::string line;

    // With more: a ring of slots; items [written, added) are in it,
    // [written, taken) handed to workers.
    std::vector<BatchSlot> slots;
    std::vector<std::thread> workers;
    std::vector<FileExaminer> examiners;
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

// Starts the run with `jobs` threads (at least 1).  False when the threads
// cannot be started; the run then goes on with one.
void batch_start(BatchRun& run, unsigned jobs, ExamineItem examine, const void* context,
                 OutputBuffer& output);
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

void batch_item_release(BatchItem& item);
