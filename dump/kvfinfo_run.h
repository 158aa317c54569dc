// The whole kvfinfo run: banner, name, lookup, report.  Always returns 0,
// with standard output flushed and everything it loaded released.
// The tables come from `allocate` (null: malloc), so that tests can make
// an allocation fail.
#pragma once

#include "kvf/source.h"

int kvfinfo_main(int argc, char** argv, KvfAllocateFunction allocate = nullptr,
                 void* allocate_context = nullptr);
