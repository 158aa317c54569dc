/*
 * Gathers written bytes in a 64 KiB buffer and hands them on in order to a file, a descriptor or a
 * function. An open call comes first, then sink_write, or sink_room followed by sink_advance, then
 * sink_commit, and sink_close last. Both ways of writing share the buffer and its `used` count,
 * and hand_on is the one place that picks the destination. A path gets its new content at the
 * rename in sink_commit.
 */
#include "writer/output_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options.h"

namespace {

constexpr size_t buffer_bytes = 64 * 1024;

// `extra` is room for a suffix, beyond the text and its final zero. Null when the allocator gives
// nothing.
char* copy_text(const KvfAllocator& memory, const char* text, size_t extra) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(allocate_with(memory, length + extra + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// Sets the descriptor to -1 at once, because 0 is a valid descriptor that a later close would hit.
// `kind` is set after the buffer exists, so a failed start leaves sink_none.
int start(OutputSink& sink, const KvfAllocator& memory, SinkKind kind) {
    sink = OutputSink{};
    sink.descriptor = -1;
    sink.buffer = static_cast<uint8_t*>(allocate_with(memory, buffer_bytes));
    if (sink.buffer == nullptr) return ENOMEM;
    sink.kind = kind;
    return 0;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A signal's
// EINTR is tried again, and a write of 0 bytes becomes EIO rather than an endless loop.
int write_all(int descriptor, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(descriptor, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// `written` grows after the whole block is accepted; a block that fails midway adds nothing.
int hand_on(OutputSink& sink, const uint8_t* data, size_t length) {
    if (length == 0) return 0;
    const int error = sink.kind == sink_callback ? sink.write(sink.context, data, length)
                                                 : write_all(sink.descriptor, data, length);
    if (error != 0) return error;
    sink.written += length;
    return 0;
}

// Creates a file of a name not yet taken: `name` with its last six
// characters replaced, opened as open(..., 0666) would, so the umask gives
// its mode.
int create_unused(char* name, int& descriptor) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    char* tail = name + std::strlen(name) - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = 0;
        if (getentropy(&bits, sizeof bits) != 0) return errno;
        for (int i = 0; i < 6; ++i) {
            tail[i] = letters[bits % 36];
            bits /= 36;
        }
        // O_EXCL makes open fail on a name that exists, so another file is never opened or
        // overwritten. EEXIST alone leads to a new name, for at most 100 tries.
        descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

} // namespace

int sink_open_path(OutputSink& sink, const KvfAllocator& memory, const char* path) {
    int error = start(sink, memory, sink_path);
    if (error != 0) return error;
    sink.path = copy_text(memory, path, 0);
    // The temporary name: the path's own with a suffix mkstemp fills in,
    // so it lies in the same folder and the rename never crosses devices.
    sink.temporary = copy_text(memory, path, 12);
    if (sink.path == nullptr || sink.temporary == nullptr) return ENOMEM;
    std::strcat(sink.temporary, ".kvf-XXXXXX");
    error = create_unused(sink.temporary, sink.descriptor);
    if (error != 0) sink.temporary[0] = '\0'; // nothing made, nothing to remove
    return error;
}

// The descriptor remains the caller's: neither sink_commit nor sink_close closes it.
int sink_open_descriptor(OutputSink& sink, const KvfAllocator& memory, int descriptor) {
    const int error = start(sink, memory, sink_descriptor);
    sink.descriptor = descriptor;
    return error;
}

int sink_open_callback(OutputSink& sink, const KvfAllocator& memory, KvfWriteFunction write,
                       void* context) {
    const int error = start(sink, memory, sink_callback);
    sink.write = write;
    sink.context = context;
    return error;
}

int sink_write(OutputSink& sink, const void* data, size_t length) {
    if (length == 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (sink.used + length <= buffer_bytes) {
        std::memcpy(sink.buffer + sink.used, bytes, length);
        sink.used += length;
        return 0;
    }
    // The gathered bytes go out before the new ones to keep the order. With 65000 bytes held and
    // 1000 more, the sum passes 65536: the 65000 are flushed and the 1000 start the buffer again.
    int error = sink_flush(sink);
    if (error != 0) return error;
    // A block as large as the buffer goes straight on, without a copy.
    if (length >= buffer_bytes) return hand_on(sink, bytes, length);
    std::memcpy(sink.buffer, bytes, length);
    sink.used = length;
    return 0;
}

int sink_room(OutputSink& sink, size_t length, uint8_t*& at) {
    at = nullptr;
    if (length > buffer_bytes) return 0;
    if (sink.used + length > buffer_bytes) {
        const int error = sink_flush(sink);
        if (error != 0) return error;
    }
    at = sink.buffer + sink.used;
    return 0;
}

// `length` must not exceed what sink_room was last asked for, since nothing is checked here.
void sink_advance(OutputSink& sink, size_t length) { sink.used += length; }

int sink_flush(OutputSink& sink) {
    const int error = hand_on(sink, sink.buffer, sink.used);
    if (error == 0) sink.used = 0;
    return error;
}

int sink_commit(OutputSink& sink) {
    int error = sink_flush(sink);
    if (error != 0 || sink.kind != sink_path) return error;
    const int descriptor = sink.descriptor;
    // Forgotten before close is called, so sink_close can't close the same number twice, even when
    // this close fails.
    sink.descriptor = -1;
    if (close(descriptor) != 0) return errno;
    // On failure the temporary name is kept, and sink_close removes the file.
    if (std::rename(sink.temporary, sink.path) != 0) return errno;
    // The empty name tells sink_close that there is nothing left to unlink.
    sink.temporary[0] = '\0';
    return 0;
}

void sink_close(OutputSink& sink, const KvfAllocator& memory) {
    if (sink.kind == sink_path) {
        if (sink.descriptor >= 0) close(sink.descriptor);
        if (sink.temporary != nullptr && sink.temporary[0] != '\0') unlink(sink.temporary);
    }
    if (sink.path != nullptr) release_with(memory, sink.path);
    if (sink.temporary != nullptr) release_with(memory, sink.temporary);
    if (sink.buffer != nullptr) release_with(memory, sink.buffer);
    // Clearing the pointers and the kind makes a second sink_close harmless.
    sink = OutputSink{};
    sink.descriptor = -1;
}
