// The whole kvfinfo run: banner, name, lookup, report.  Always returns 0,
// with standard output flushed and everything it loaded released.
// The tables come from `allocate` (null: malloc), so that tests can make
// an allocation fail.  A first argument of --json, --check, --help or
// --version runs those modes instead, with their own exit statuses.
#pragma once

#include "kvf/source.h"

int kvfinfo_main(int argc, char** argv, KvfAllocateFunction allocate = nullptr,
                 void* allocate_context = nullptr);
