// libkvf 2's scan through the C interface, on a memory buffer.  Input: one
// control byte, then the file's bytes.  Control bits 0-1: the allocation
// that fails (0: none); bit 2: stop at the first error; bit 3: a table
// limit of 16 bytes; bit 4: check the image data, and then also through a
// descriptor.  Besides memory safety, what the scan gives is checked
// against the file: areas in file order, each problem known, errors first,
// every message one line, the verdict the problems give, every block given
// back; with the data check, every problem the scan finds without it still
// found, and a descriptor giving what memory gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kvf/kvf.h>

#include "fuzz_input.h"

namespace {

// Aborts in every build, where assert would vanish under NDEBUG; the fuzzer records the abort as a
// crash.
void require(bool condition) {
    if (!condition) std::abort();
}

// Checks a reader that has been opened on `size` bytes, the control byte not counted. It holds for
// damaged files too, as it compares the findings with each other and with the size.
void check_findings(KvfReader* reader, uint64_t size) {
    require(kvf_file_size(reader) == size);
    uint64_t last_offset = 0;
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        const KvfArea* area = kvf_area(reader, i);
        // Two areas may share an offset; only a step backwards is an error.
        require(area != nullptr && area->offset >= last_offset);
        last_offset = area->offset;
        // Subtracting avoids the overflow that offset + length could run into, and the first test
        // keeps the subtraction from wrapping. With size 100, offset 90 and length 20, 20 <= 10 is
        // false, so the area does not fit.
        const bool fits = area->offset <= size && area->length <= size - area->offset;
        // Apart from failed reads, KVF_OK must mean exactly that the area lies within the file.
        require(area->status == KVF_READ_FAILED || (area->status == KVF_OK) == fits);
        require(std::strcmp(kvf_area_name(static_cast<KvfAreaKind>(area->kind)), "unknown") != 0);
    }
    // The index just past the last area must give null.
    require(kvf_area(reader, kvf_area_count(reader)) == nullptr);

    // Rebuilt from the problems as the highest verdict among the errors, then compared with the
    // reader's own. Warnings leave it alone, so a file with nothing but warnings must come out
    // valid.
    KvfVerdict verdict = KVF_VERDICT_VALID;
    bool warnings_began = false;
    for (size_t i = 0; i < kvf_problem_count(reader); ++i) {
        const KvfProblem* p = kvf_problem(reader, i);
        require(p != nullptr && p->code < KVF_PROBLEM_CODE_COUNT);
        const KvfProblemCode code = static_cast<KvfProblemCode>(p->code);
        require(p->severity == static_cast<uint32_t>(kvf_problem_severity(code)));
        require(p->message != nullptr && p->message[0] != '\0' &&
                std::strchr(p->message, '\n') == nullptr);
        if (p->severity == KVF_SEVERITY_WARNING) {
            warnings_began = true;
        } else {
            // Once a warning has been seen, no error may follow.
            require(!warnings_began);
            const KvfVerdict v = kvf_problem_verdict(code, kvf_is_extended(reader));
            if (v > verdict) verdict = v;
        }
    }
    require(kvf_verdict(reader) == verdict);

    size_t id_length = 0;
    const uint8_t* id = kvf_image_id(reader, &id_length);
    // The id follows the 18 header bytes, so an id of 5 bytes needs a file of at least 23. The
    // byte after the id must be a readable zero.
    require(id == nullptr || (id_length > 0 && 18 + id_length <= size && id[id_length] == 0));
    uint32_t width = 0, height = 0;
    // A failed call must leave both sizes at zero.
    if (kvf_stamp_size(reader, &width, &height) != KVF_OK) require(width == 0 && height == 0);
    require(width < 256 && height < 256);
}

// Code, offset and message together, so that two problems compare equal only when all three agree.
std::string problem_text(const KvfReader* reader, size_t i) {
    const KvfProblem* p = kvf_problem(reader, i);
    return std::to_string(p->code) + " " + std::to_string(p->offset) + " " + p->message;
}

// The problems of `quick` come in `checked` in their order, among others.
void require_found_by_the_check(const KvfReader* checked, const KvfReader* quick) {
    // `at` never moves back, which is what enforces the order. With A, C in `quick` and A, B, C in
    // `checked`, A matches at 0, B is passed over and C matches at 2. Stepping past each match
    // makes a repeated problem need a second counterpart.
    size_t at = 0;
    for (size_t i = 0; i < kvf_problem_count(quick); ++i) {
        const std::string wanted = problem_text(quick, i);
        while (at < kvf_problem_count(checked) && problem_text(checked, at) != wanted) ++at;
        require(at < kvf_problem_count(checked));
        ++at;
    }
}

void compare_with_descriptor(const KvfReader* in_memory, const uint8_t* data, size_t size,
                             const KvfOptions& options) {
    const int descriptor = memfd_create("fuzz", MFD_CLOEXEC);
    if (descriptor < 0) return;
    // A short write skips the comparison, since the two readers would then see different files.
    if (write(descriptor, data, size) == static_cast<ssize_t>(size)) {
        KvfReader* reader = nullptr;
        // The caller passes options without the failing allocator, so creating and opening have to
        // succeed here.
        require(kvf_create(&options, &reader) == KVF_OK);
        require(kvf_open_descriptor(reader, descriptor) == KVF_OK);
        require(kvf_problem_count(reader) == kvf_problem_count(in_memory));
        for (size_t i = 0; i < kvf_problem_count(reader); ++i)
            require(problem_text(reader, i) == problem_text(in_memory, i));
        require(kvf_area_count(reader) == kvf_area_count(in_memory));
        for (size_t i = 0; i < kvf_area_count(reader); ++i)
            require(std::memcmp(kvf_area(reader, i), kvf_area(in_memory, i), sizeof(KvfArea)) == 0);
        kvf_close(reader);
    }
    close(descriptor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    // An empty input gives control 0 and is scanned as an empty file.
    const uint8_t control = take_byte(input);
    FuzzAllocations allocations{control & 3, 0, 0};
    KvfOptions options;
    kvf_options_init(&options);
    options.allocator = KvfAllocator{fuzz_allocate, fuzz_release, &allocations};
    if ((control & 4) != 0) options.flags |= KVF_OPEN_STOP_AT_ERROR;
    if ((control & 8) != 0) options.limits.max_table_bytes = 16;
    const bool check_data = (control & 16) != 0;
    if (check_data) options.flags |= KVF_OPEN_CHECK_IMAGE_DATA;

    KvfReader* reader = nullptr;
    if (kvf_create(&options, &reader) != KVF_OK) {
        // A failed create must hand out no reader and keep no block.
        require(allocations.outstanding == 0 && reader == nullptr);
        return 0;
    }
    // Opening has to succeed whatever the bytes are and even when an allocation fails.
    require(kvf_open_memory(reader, input.data, input.size) == KVF_OK);
    check_findings(reader, input.size);
    // Skipped when an allocation is set to fail, because the failure would strike this reader but
    // not the ones it is compared with.
    if (check_data && (control & 3) == 0) {
        KvfOptions plain_options = options;
        // The zeroed allocator keeps the extra readers out of the block count. The stop flag and
        // the table limit stay as they were, so the data check is the only difference in what the
        // two scans are asked to do.
        plain_options.allocator = KvfAllocator{};
        plain_options.flags &= ~KVF_OPEN_CHECK_IMAGE_DATA;
        KvfReader* quick = nullptr;
        require(kvf_create(&plain_options, &quick) == KVF_OK);
        require(kvf_open_memory(quick, input.data, input.size) == KVF_OK);
        require_found_by_the_check(reader, quick);
        kvf_close(quick);
        // Set again because the reader in memory ran with the data check, and the descriptor's
        // reader must do the same work to give equal findings.
        plain_options.flags |= KVF_OPEN_CHECK_IMAGE_DATA;
        compare_with_descriptor(reader, input.data, input.size, plain_options);
    }

    const uint16_t* colors = nullptr;
    const KvfStatus color_status = kvf_color_correction_table(reader, &colors);
    // A table is handed out exactly when the status is KVF_OK or KVF_PAST_END; with any other
    // status the pointer stays null.
    require((colors != nullptr) == (color_status == KVF_OK || color_status == KVF_PAST_END));
    const uint32_t* rows = nullptr;
    size_t count = 0;
    const KvfStatus row_status = kvf_scan_line_table(reader, &rows, &count);
    require((rows != nullptr) == (row_status == KVF_OK || row_status == KVF_PAST_END));
    const KvfHeader* header = kvf_header(reader);
    if (rows != nullptr) {
        require(header != nullptr && count == header->height);
        // The volatile sum forces each entry to be read, so a table shorter than its count shows
        // up under a memory checker.
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < count; ++i) sum = sum + rows[i];
    }
    if (colors != nullptr) {
        volatile uint32_t sum = 0;
        for (size_t i = 0; i < 1024; ++i) sum = sum + colors[i];
    }
    kvf_close(reader);
    // Meaningful only after the close, which has to give back the tables and findings along with
    // the reader.
    require(allocations.outstanding == 0);
    return 0;
}
