// Paired timing: each benchmark iteration times the code under test and then
// its baseline, back to back, so that both see the same machine load and
// their ratio holds on a noisy machine.  The benchmark reports the subject's
// time (manual time) and adds counters that the bench script reads:
//   seconds, baseline_seconds   time of one operation, subject and baseline
//   baseline_bytes_per_second   the baseline's throughput (byte benchmarks)
//   ratio              subject time / baseline time
//   goal               the largest ratio that meets the goal (absent when
//                      the figure has no goal)
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

struct PairedTotals {
    double subject_seconds = 0;
    double baseline_seconds = 0;
};

// Runs `body` once and returns the seconds it took.
template <typename Body>
double seconds_of(Body&& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

// One iteration: the subject, then the baseline; the subject's time becomes
// the iteration time.
template <typename Subject, typename Baseline>
void time_pair(benchmark::State& state, PairedTotals& totals, Subject&& subject,
               Baseline&& baseline) {
    double subject_time = seconds_of(subject);
    double baseline_time = seconds_of(baseline);
    totals.subject_seconds += subject_time;
    totals.baseline_seconds += baseline_time;
    state.SetIterationTime(subject_time);
}

// Sets the counters after the loop.  An iteration does `operations` of the
// operation measured and covers `bytes` bytes (0: measured in time alone);
// a goal of 0 means none.
inline void report_pair(benchmark::State& state, const PairedTotals& totals, size_t operations,
                        size_t bytes_per_iteration, double goal) {
    double iterations = static_cast<double>(state.iterations());
    if (iterations == 0 || operations == 0 || totals.baseline_seconds <= 0) return;
    double count = iterations * static_cast<double>(operations);
    state.counters["seconds"] = totals.subject_seconds / count;
    state.counters["baseline_seconds"] = totals.baseline_seconds / count;
    if (bytes_per_iteration != 0) {
        double bytes = static_cast<double>(bytes_per_iteration) * iterations;
        state.SetBytesProcessed(static_cast<int64_t>(bytes));
        state.counters["baseline_bytes_per_second"] = bytes / totals.baseline_seconds;
    }
    state.counters["ratio"] = totals.subject_seconds / totals.baseline_seconds;
    if (goal > 0) state.counters["goal"] = goal;
}
