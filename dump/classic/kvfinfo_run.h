// The classic report of `kvfinfo [name]`: banner, name, lookup, report.
// Returns 0 (or 1 with a line on standard error when the report could not
// be written), with standard output flushed and everything it loaded
// released; a read the system failed adds one line on standard error
// naming the cause.
// The tables come from `allocator` (null: malloc), so that tests can make
// an allocation fail; `opened` (null: nothing) is given the file's source
// once it is open, before anything is read, so that tests can make its
// reads fail.  (kvfinfo_run in dump/ chooses between this report and the
// modes for scripts.)
#pragma once

#include "reader/source.h"

typedef void (*OpenedSourceFunction)(void* context, FileSource& source);

int kvfinfo_main(int argc, char** argv, const KvfAllocator* allocator = nullptr);
int kvfinfo_main(int argc, char** argv, const KvfAllocator* allocator, OpenedSourceFunction opened,
                 void* opened_context);
