// The whole kvfinfo run: banner, name, lookup, report.  Returns 0 (or 1
// with a line on standard error when the report could not be written),
// with standard output flushed and everything it loaded released; a read
// the system failed adds one line on standard error naming the cause.
// The tables come from `allocate` (null: malloc), so that tests can make
// an allocation fail; `opened` (null: nothing) is given the file's source
// once it is open, before anything is read, so that tests can make its
// reads fail.  A first argument of --json, --check, --help or --version
// runs those modes instead, with their own exit statuses.
#pragma once

#include "reader/source.h"

typedef void (*OpenedSourceFunction)(void* context, KvfSource& source);

int kvfinfo_main(int argc, char** argv, KvfAllocateFunction allocate = nullptr,
                 void* allocate_context = nullptr);
int kvfinfo_main(int argc, char** argv, KvfAllocateFunction allocate, void* allocate_context,
                 OpenedSourceFunction opened, void* opened_context);
