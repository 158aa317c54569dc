// Where a writer's bytes go: a path (through a temporary file beside it,
// renamed onto it at the end), a descriptor, or the caller's function.
// Small writes are gathered in a buffer; every failure is an errno value.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kvf/kvf.h>

enum SinkKind : uint8_t { sink_none, sink_path, sink_descriptor, sink_callback };

struct OutputSink {
    SinkKind kind;
    int descriptor;        // sink_path: the temporary file's; sink_descriptor: the caller's
    KvfWriteFunction write; // sink_callback
    void* context;
    char* path;      // sink_path: the name asked for, from the allocator
    char* temporary; // sink_path: the temporary file's name, until renamed or removed
    uint64_t written; // bytes handed on so far
    uint8_t* buffer;  // from the allocator
    size_t used;
};

// Each 0 or an errno value.  sink_open_path makes the temporary file (mode
// 0666 less the umask) in the path's folder.
int sink_open_path(OutputSink& sink, const KvfAllocator& memory, const char* path);
int sink_open_descriptor(OutputSink& sink, const KvfAllocator& memory, int descriptor);
int sink_open_callback(OutputSink& sink, const KvfAllocator& memory, KvfWriteFunction write,
                       void* context);

int sink_write(OutputSink& sink, const void* data, size_t length);
// Room for `length` bytes at the end of the buffer, flushing it first if
// need be, for the caller to write into and then count with sink_advance;
// `at` null (and 0) when `length` is more than the buffer holds.
int sink_room(OutputSink& sink, size_t length, uint8_t*& at);
void sink_advance(OutputSink& sink, size_t length);
// Hands on what the buffer holds.
int sink_flush(OutputSink& sink);
// Flushes and, for a path, closes the temporary file and renames it onto
// the path.
int sink_commit(OutputSink& sink);
// Releases everything; a temporary file still there is removed.
void sink_close(OutputSink& sink, const KvfAllocator& memory);
