/*
 * Runs one file through a KvfReader and merges what the reader found with the problems recorded by
 * the caller. check_memory and check_descriptor share check_with, which creates the reader, opens
 * the file and, if asked, loads the tables. order_problems then builds the sorted list and
 * file_verdict the result, so both come after the last check_unreadable. The record must be reset
 * before the next file, because check_with overwrites `reader` without closing it. The listed
 * messages point into the reader and `own`, and end with that reset.
 */
#include "batch/file_check.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "format_text.h"

namespace {

// The first area of the kind decides; when the reader lists none, the answer is false and the
// table is not loaded.
bool area_inside(const KvfReader* reader, KvfAreaKind kind) {
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        const KvfArea* area = kvf_area(reader, i);
        if (area->kind == static_cast<uint32_t>(kind)) return area->status == KVF_OK;
    }
    return false;
}

// A table the reader could not load makes the file unreadable, as a
// failed read or allocation during the scan would.
bool table_loaded(FileCheck& check, KvfStatus status, uint32_t offset) {
    if (status == KVF_OK) return true;
    if (status == KVF_READ_FAILED) {
        const KvfFailure failure = kvf_last_failure(check.reader);
        check_unreadable(check, KVF_PROBLEM_READ_FAILED,
                         format_text("reading at offset %" PRIu64 " failed: %s", failure.offset,
                                     std::strerror(failure.system_error)));
    } else {
        check_unreadable(check, KVF_PROBLEM_OUT_OF_MEMORY,
                         format_text("no memory for the table at offset %" PRIu32, offset));
    }
    return false;
}

// An offset of 0 means the file has no such table. Tables outside the file are skipped without
// adding a problem here, and a failed first load ends the work, so at most one problem is
// recorded.
void load_tables(FileCheck& check) {
    const KvfExtensionArea* e = kvf_extension(check.reader);
    if (e == nullptr) return;
    if (e->color_correction_offset != 0 && area_inside(check.reader, KVF_AREA_COLOR_CORRECTION) &&
        !table_loaded(check, kvf_color_correction_table(check.reader, &check.color_correction),
                      e->color_correction_offset)) {
        return;
    }
    if (e->scan_line_offset != 0 && area_inside(check.reader, KVF_AREA_SCAN_LINES)) {
        table_loaded(check,
                     kvf_scan_line_table(check.reader, &check.scan_lines, &check.scan_line_count),
                     e->scan_line_offset);
    }
}

void* memory_allocate(void* context, size_t bytes) {
    ReaderMemory& m = *static_cast<ReaderMemory*>(context);
    void* block = nullptr;
    // The spare is reused only for a request of exactly its size. A request of another size goes
    // to malloc and leaves the spare for a later reader.
    if (m.spare != nullptr && m.spare_bytes == bytes) {
        block = m.spare;
        m.spare = nullptr;
    } else {
        block = std::malloc(bytes);
        if (block == nullptr) return nullptr;
    }
    // Notes the size in the first free entry, since memory_release is given only the address. With
    // all four entries in use the block is still handed out, but goes untracked and is later freed
    // instead of kept.
    for (size_t i = 0; i < reader_memory_tracked; ++i) {
        if (m.given[i] != nullptr) continue;
        m.given[i] = block;
        m.given_bytes[i] = bytes;
        break;
    }
    return block;
}

// The first block given back is kept, when its size is known.
void memory_release(void* context, void* block) {
    ReaderMemory& m = *static_cast<ReaderMemory*>(context);
    for (size_t i = 0; i < reader_memory_tracked; ++i) {
        if (m.given[i] != block) continue;
        // The entry is freed even when the block is not kept, so that later blocks can be tracked.
        m.given[i] = nullptr;
        if (m.spare == nullptr) {
            m.spare = block;
            m.spare_bytes = m.given_bytes[i];
            return;
        }
        break;
    }
    std::free(block);
}

// A reader for the file, opened by `open`; its problems tell what a failed
// open met.
template <typename Open>
void check_with(FileCheck& check, bool tables, const KvfOptions* options, Open open) {
    KvfOptions own_memory;
    // Options from the caller are used as they are: check.memory and check_image_data then play no
    // part.
    if (options == nullptr) {
        kvf_options_init(&own_memory);
        own_memory.allocator = KvfAllocator{memory_allocate, memory_release, &check.memory};
        if (check.check_image_data) own_memory.flags |= KVF_OPEN_CHECK_IMAGE_DATA;
        options = &own_memory;
    }
    if (kvf_create(options, &check.reader) != KVF_OK) {
        check_unreadable(check, KVF_PROBLEM_OUT_OF_MEMORY, "no memory to examine the file");
        return;
    }
    // After a failed open the reader stays in the record, because its problems and verdict are
    // still reported. load_tables can turn `examined` back to false through check_unreadable.
    check.examined = open(check.reader) == KVF_OK;
    if (check.examined && tables) load_tables(check);
}

void add_problems(FileCheck& check, KvfSeverity severity) {
    for (size_t i = 0; i < kvf_problem_count(check.reader); ++i) {
        const KvfProblem* p = kvf_problem(check.reader, i);
        if (p->severity != static_cast<uint32_t>(severity)) continue;
        check.problems.push_back(CheckProblem{static_cast<KvfProblemCode>(p->code), severity,
                                              p->message, std::strlen(p->message)});
    }
    for (const OwnProblem& p : check.own) {
        const KvfSeverity own_severity = kvf_problem_severity(p.code);
        if (own_severity != severity) continue;
        // The entry borrows the text of `own`; adding to `own` later may move the strings, after
        // which order_problems has to run again.
        check.problems.push_back(
            CheckProblem{p.code, own_severity, p.message.data(), p.message.size()});
    }
}

} // namespace

void reset_file_check(FileCheck& check) {
    kvf_close(check.reader);
    // Set to null so that a second reset, as in release_file_check after a reset, does not close
    // the same reader twice.
    check.reader = nullptr;
    check.examined = false;
    check.color_correction = nullptr;
    check.scan_lines = nullptr;
    check.scan_line_count = 0;
    check.own.clear();
    check.problems.clear();
}

void release_file_check(FileCheck& check) {
    // The reset comes first: closing the reader can hand a block to memory_release, which may keep
    // it as the spare freed next.
    reset_file_check(check);
    std::free(check.memory.spare);
    check.memory.spare = nullptr;
}

void check_memory(FileCheck& check, const void* data, size_t size, bool load_tables,
                  const KvfOptions* options) {
    check_with(check, load_tables, options,
               [&](KvfReader* reader) { return kvf_open_memory(reader, data, size); });
}

void check_descriptor(FileCheck& check, int descriptor, bool load_tables,
                      const KvfOptions* options) {
    check_with(check, load_tables, options,
               [&](KvfReader* reader) { return kvf_open_descriptor(reader, descriptor); });
}

void check_unreadable(FileCheck& check, KvfProblemCode code, std::string message) {
    check.examined = false;
    check.own.push_back(OwnProblem{code, std::move(message)});
}

void order_problems(FileCheck& check) {
    // Starting from an empty list lets this be called again after more problems were recorded
    // without listing any twice.
    check.problems.clear();
    add_problems(check, KVF_SEVERITY_ERROR);
    add_problems(check, KVF_SEVERITY_WARNING);
}

KvfVerdict file_verdict(const FileCheck& check) {
    // Without a reader the verdict starts as valid, and only the errors in `own` can raise it.
    // Warnings there leave it alone, and a lesser verdict never replaces a greater one.
    KvfVerdict verdict = check.reader != nullptr ? kvf_verdict(check.reader) : KVF_VERDICT_VALID;
    const int extended = kvf_is_extended(check.reader);
    for (const OwnProblem& p : check.own) {
        if (kvf_problem_severity(p.code) != KVF_SEVERITY_ERROR) continue;
        const KvfVerdict v = kvf_problem_verdict(p.code, extended);
        if (v > verdict) verdict = v;
    }
    return verdict;
}
