// The inputs of a run by device and inode, so that no output replaces any
// of them.  One record for the whole run, shared by every job of a batch
// run: each file read is noted with its item's place in the run, and an
// output is compared only with the inputs of the items before it (and the
// FILEs named at start), once every one of those has noted its own; so the
// refusals are those of one job whatever the number of jobs.  One entry
// per file read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <utility>

// The item of a run that is not a batch: every input noted is an earlier
// one (or its own).
constexpr size_t run_outside_batch = static_cast<size_t>(-1);

struct RunInputs {
    std::mutex lock;
    std::condition_variable noted_all; // an item noted its input or ended
    // Each file read, with its first reader: 0 for a FILE named at start
    // or any file read outside a batch, else the item's place + 1.
    std::map<std::pair<dev_t, ino_t>, size_t> first_reader;
    std::set<size_t> unnoted; // batch items whose input is not noted yet
};

// A batch item that will note its input (called as it is added, in order).
void run_input_expected(RunInputs& inputs, size_t item);
// Notes the file of `status`, when it is a regular file, as read by `item`
// (run_outside_batch: outside a batch; `at_start`: a FILE named at start).
void note_run_input(RunInputs& inputs, size_t item, const struct stat& status,
                    bool at_start = false);
// The item will note no input any more (it ended, or failed before).
void run_input_settled(RunInputs& inputs, size_t item);
// True when the file (device, inode) was read by another item before
// `item`, or named at start; in a batch, waits until every earlier item
// noted its input.
bool is_earlier_input(RunInputs& inputs, size_t item, std::pair<dev_t, ino_t> file);
