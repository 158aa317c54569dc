// The reader's life: options, creation, closing, failures, and the
// getters of what the scan found.
#include "reader/reader.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "options.h"

namespace {

// strerror_r comes in two forms: the one that returns a status, and the
// one that returns the text.
[[maybe_unused]] const char* error_text_of(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* error_text_of(const char* result, const char*) { return result; }

} // namespace

void* reader_allocate(KvfReader& reader, size_t bytes) {
    return allocate_with(reader.options.allocator, bytes);
}

void reader_release(KvfReader& reader, void* block) {
    release_with(reader.options.allocator, block);
}

// The type strerror_r returns selects the matching error_text_of overload at compile time, and the
// other stays unused. The result must be taken from the return value, since the text-returning
// form may point to a string outside `buffer`.
const char* reader_error_text(int error, char (&buffer)[reader_error_text_bytes]) {
    buffer[0] = '\0';
    return error_text_of(strerror_r(error, buffer, sizeof buffer), buffer);
}

KvfStatus reader_fail(KvfReader& reader, KvfStatus status, uint64_t offset, int system_error,
                      uint32_t rows_complete) {
    // Reset whole, so that no field of an earlier failure survives. Returning the status lets a
    // caller record and return in one statement.
    reader.failure = KvfFailure{};
    reader.failure.status = status;
    reader.failure.system_error = system_error;
    reader.failure.offset = offset;
    reader.failure.rows_complete = rows_complete;
    return status;
}

KvfStatus kvf_create(const KvfOptions* options, KvfReader** reader) {
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    *reader = nullptr;
    KvfOptions chosen;
    if (!options_resolve(options, chosen)) return KVF_INVALID_ARGUMENT;
    // Called directly because reader_allocate needs a reader, and there is none yet.
    void* block = chosen.allocator.allocate(chosen.allocator.context, sizeof(KvfReader));
    if (block == nullptr) return KVF_NO_MEMORY;
    // Zero up to the arrays that are written before they are read: a
    // reader for each small file costs little more than the file's reads.
    std::memset(block, 0, offsetof(KvfReader, image_id));
    KvfReader* made = static_cast<KvfReader*>(block);
    // These follow the zeroing, which would wipe them. Descriptors start at -1 because 0 is a
    // valid descriptor, and kvf_close would otherwise close it. The two statuses make the stamp
    // and developer getters answer "absent" until something is found.
    made->options = chosen;
    made->source.descriptor = -1;
    made->owned_descriptor = -1;
    made->stamp_status = KVF_ABSENT;
    made->developer_status = KVF_ABSENT;
    *reader = made;
    return KVF_OK;
}

void kvf_close(KvfReader* reader) {
    if (reader == nullptr) return;
    // The decoder goes first: its release function is given the reader, whose descriptor, blocks
    // and allocator must still be usable.
    if (reader->release_decoder != nullptr) reader->release_decoder(reader);
    // Only a descriptor the reader opened itself is closed; one held in `source` for the caller
    // stays open.
    if (reader->owned_descriptor >= 0) close(reader->owned_descriptor);
    reader_release(*reader, reader->path);
    reader_release(*reader, reader->color_correction);
    reader_release(*reader, reader->scan_lines);
    // Copied out because the allocator is stored inside the very block being released.
    const KvfAllocator allocator = reader->options.allocator;
    allocator.release(allocator.context, reader);
}

KvfFailure kvf_last_failure(const KvfReader* reader) {
    if (reader == nullptr) {
        // A null reader has no record to return, so one is made up for it.
        KvfFailure failure{};
        failure.status = KVF_INVALID_ARGUMENT;
        return failure;
    }
    return reader->failure;
}

const char* kvf_path(const KvfReader* reader) { return reader != nullptr ? reader->path : nullptr; }

uint64_t kvf_file_size(const KvfReader* reader) {
    // The test is on open_tried, not opened, so a size learned before an open failed can still be
    // reported.
    return reader != nullptr && reader->open_tried ? reader->source.size : 0;
}

int kvf_is_extended(const KvfReader* reader) { return reader != nullptr && reader->extended; }

size_t kvf_area_count(const KvfReader* reader) {
    return reader != nullptr ? reader->area_count : 0;
}

const KvfArea* kvf_area(const KvfReader* reader, size_t index) {
    // Entries from area_count on were never written, so the bound keeps uninitialised memory from
    // the caller. The pointer returned leads into the reader and ends with kvf_close.
    if (reader == nullptr || index >= reader->area_count) return nullptr;
    return &reader->areas[index];
}

size_t kvf_problem_count(const KvfReader* reader) {
    return reader != nullptr ? reader->problem_count : 0;
}

const KvfProblem* kvf_problem(const KvfReader* reader, size_t index) {
    if (reader == nullptr || index >= reader->problem_count) return nullptr;
    return &reader->problems[index];
}

KvfVerdict kvf_verdict(const KvfReader* reader) {
    // Unreadable covers a null reader and one whose open was tried without success; otherwise the
    // problems decide.
    if (reader == nullptr || (reader->open_tried && !reader->opened)) return KVF_VERDICT_UNREADABLE;
    KvfVerdict verdict = KVF_VERDICT_VALID;
    for (size_t i = 0; i < reader->problem_count; ++i) {
        const KvfProblem& p = reader->problems[i];
        // Problems of lesser severity never change the verdict.
        if (p.severity != KVF_SEVERITY_ERROR) continue;
        const KvfVerdict v =
            kvf_problem_verdict(static_cast<KvfProblemCode>(p.code), reader->extended);
        // The largest value wins, so KvfVerdict's constants must run from mildest to gravest. The
        // same problem code may weigh differently in an extended file.
        if (v > verdict) verdict = v;
    }
    return verdict;
}

const KvfHeader* kvf_header(const KvfReader* reader) {
    return reader != nullptr && reader->has_header ? &reader->header : nullptr;
}

const KvfFooter* kvf_footer(const KvfReader* reader) {
    // Handed out only for an extended file.
    return reader != nullptr && reader->extended ? &reader->footer : nullptr;
}

const KvfExtensionArea* kvf_extension(const KvfReader* reader) {
    return reader != nullptr && reader->has_extension ? &reader->extension : nullptr;
}

const uint8_t* kvf_image_id(const KvfReader* reader, size_t* length) {
    // Zeroed before the checks, so a null result always comes with length 0.
    if (length != nullptr) *length = 0;
    if (reader == nullptr || !reader->has_image_id) return nullptr;
    if (length != nullptr) *length = reader->header.id_length;
    return reader->image_id;
}

KvfStatus kvf_stamp_size(const KvfReader* reader, uint32_t* width, uint32_t* height) {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    // Either pointer may be null. The sizes stay 0 unless the status is KVF_OK, so a caller that
    // ignores the status sees no stale numbers.
    if (reader->stamp_status == KVF_OK) {
        if (width != nullptr) *width = reader->stamp_width;
        if (height != nullptr) *height = reader->stamp_height;
    }
    return reader->stamp_status;
}

KvfStatus kvf_developer_entries(const KvfReader* reader, uint32_t* entries) {
    if (entries != nullptr) *entries = 0;
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (reader->developer_status == KVF_OK && entries != nullptr)
        *entries = reader->developer_entries;
    return reader->developer_status;
}
