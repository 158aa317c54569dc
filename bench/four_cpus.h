// Pinning a benchmark to four CPUs, so that runs with more jobs than that
// and the loops they are measured against share the same cores.
#pragma once

#include <sched.h>

// Pins the process to at most four of the CPUs it may use; how many (0 when
// it cannot).
inline int pin_to_four_cpus() {
    cpu_set_t allowed, chosen;
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < 4; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++count;
        }
    }
    return sched_setaffinity(0, sizeof chosen, &chosen) == 0 ? count : 0;
}
