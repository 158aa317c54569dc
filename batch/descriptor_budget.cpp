#include "descriptor_budget.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

#include "batch_run.h"
#include "tree_walk.h"

namespace {

// Kept free for what the run opens besides: the list, standard input's
// spool, a folder opened again, the libraries' own.
constexpr size_t reserved = 4;

// Descriptors looked at to count those open: a process starting a run
// holds few, and those low.
constexpr int counted_descriptors = 1024;

size_t open_descriptors(rlim_t limit) {
    const int last = static_cast<int>(std::min<rlim_t>(limit, counted_descriptors));
    size_t open = 0;
    for (int descriptor = 0; descriptor < last; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1) ++open;
    }
    return open;
}

} // namespace

DescriptorPlan plan_descriptors(unsigned wanted, unsigned per_job) {
    const size_t jobs_wanted = std::max(wanted, 1u);
    DescriptorPlan plan{static_cast<unsigned>(jobs_wanted), walk_default_open_limit,
                        jobs_wanted * batch_window_per_job, true};
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return plan;
    const size_t needed =
        walk_default_open_limit + jobs_wanted * (per_job + 1) + plan.folders_in_flight + reserved;
    const size_t open = open_descriptors(limit.rlim_cur);
    const size_t allowed = static_cast<size_t>(limit.rlim_cur);
    if (allowed >= open + needed) return plan;
    // Each job holds its descriptors and one folder of the items it works
    // on; the walk a quarter of what is left, one folder at least.
    const size_t free = allowed > open + reserved ? allowed - open - reserved : 0;
    plan.walk_levels = std::clamp<size_t>(free / 4, 1, walk_default_open_limit);
    const size_t left = free > plan.walk_levels ? free - plan.walk_levels : 0;
    plan.jobs = static_cast<unsigned>(std::clamp<size_t>(left / (per_job + 1), 1, jobs_wanted));
    const size_t working = size_t{plan.jobs} * per_job;
    plan.folders_in_flight = left > working ? left - working : 1;
    // A worker's own folder costs one more each.
    plan.own_folders = plan.folders_in_flight >= 2 * size_t{plan.jobs};
    if (plan.own_folders) plan.folders_in_flight -= plan.jobs;
    return plan;
}
