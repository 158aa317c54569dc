// Every reading operation of the core on a memory buffer.  Input: one
// control byte, then the file's bytes.  Control bits 0-1: the allocation
// that fails (0: none); bit 2: read the areas from the footer's offsets
// even when the signature does not match.  Besides memory safety, each
// result is checked against the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reader/lookup.h"
#include "reader/reading.h"

namespace {

struct Allocations {
    int fail_at;
    int calls;
};

void* allocate(void* context, size_t bytes) {
    Allocations& allocations = *static_cast<Allocations*>(context);
    if (++allocations.calls == allocations.fail_at) return nullptr;
    return std::malloc(bytes);
}

void release(void*, void* block) { std::free(block); }

// The result of reading `length` bytes at the area's offset.
void check(const FileSource& source, const ReadResult& result, uint64_t length) {
    if (kvf_status_text(result.status) == nullptr) std::abort();
    switch (result.status) {
    case KVF_OK:
        if (!area_fits(source, result.offset, length)) std::abort();
        break;
    case KVF_PAST_END:
        if (area_fits(source, result.offset, length)) std::abort();
        break;
    case KVF_ABSENT:
    case KVF_NO_MEMORY: break;
    default: std::abort(); // a memory source never fails a read
    }
}

void check_table(const ReadResult& result, const void* table) {
    const bool loaded = result.status == KVF_OK || result.status == KVF_PAST_END;
    if (loaded != (table != nullptr)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    FileSource source = source_from_memory(data + 1, size - 1);
    Allocations allocations{control & 3, 0};
    source.allocator = KvfAllocator{allocate, release, &allocations};

    FileInfo info{};
    check(source, read_header(source, info), header_bytes);
    check(source, read_image_id(source, info), info.header.id_length);
    bool extended = false;
    const ReadResult footer = probe_footer(source, info, extended);
    check(source, footer, footer_bytes);
    if (!extended && (control & 4) != 0 && source.size >= footer_bytes) {
        uint8_t raw[8];
        read_at(source, source.size - footer_bytes, raw, sizeof raw);
        std::memcpy(&info.footer.extension_offset, raw, 4);
        std::memcpy(&info.footer.developer_offset, raw + 4, 4);
    }
    check(source, read_extension(source, info), extension_bytes);
    check(source, read_stamp_size(source, info), 2);

    const ReadResult colors = load_color_correction(source, info);
    check(source, colors, color_correction_bytes);
    check_table(colors, info.extension.color_correction_table);
    const ReadResult rows = load_scan_lines(source, info);
    check(source, rows, uint64_t{info.header.height} * 4);
    check_table(rows, info.extension.scan_line_table);

    uint16_t entries = 0;
    check(source, read_developer_count(source, info, entries), 2);
    kvf_uncompressed_file_size(&info.header);

    // The stamp's first row, as a viewer reads it.
    const size_t row_bytes =
        size_t{info.extension.stamp_width} * ((info.header.pixel_depth + 7u) / 8u);
    if (void* row = allocate_block(source.allocator, row_bytes)) {
        read_at(source, uint64_t{info.extension.postage_stamp_offset} + 2, row, row_bytes);
        release_block(source.allocator, row);
    }
    free_tables(info);
    if (info.extension.color_correction_table != nullptr ||
        info.extension.scan_line_table != nullptr)
        std::abort();
    return 0;
}
