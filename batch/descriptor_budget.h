// Sizing a batch run by the descriptors the process may open
// (RLIMIT_NOFILE), so that a low limit gives fewer jobs and fewer open
// folders rather than files that cannot be opened.
#pragma once

#include <cstddef>

struct DescriptorPlan {
    unsigned jobs;
    size_t walk_levels;       // folders the walk keeps open
    size_t folders_in_flight; // folders the items in the window may hold besides
    bool own_folders;         // each worker may open its own copy of a folder
};

// `wanted` jobs, each holding `per_job` descriptors at once while it works
// on an item (a file, an output).
DescriptorPlan plan_descriptors(unsigned wanted, unsigned per_job);
