// operator new replaced for one test program: while armed, it throws
// std::bad_alloc at one chosen allocation, for the fault-injection loops.
#pragma once

struct NewFailure {
    bool armed = false;
    long calls = 0;   // allocations while armed
    long fail_at = 0; // the one that throws, 1 = the first
    bool fired = false;
};

extern NewFailure new_failure;
