// The writer against the decoder: a file's image is decoded in its stored
// pixels, written back with its header fields, image ID, colour map,
// extension area, stamp and developer entries, and decoded again; both
// decodes and every record must agree.  Input: one control byte, then the
// file's bytes.  Control bit 0: run-length the other way from the file;
// bit 1: a scan-line table; bit 2: the writer's own stamp; bits 4-7: the
// writer's allocation that fails (0: none).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kvf/kvf.h>

#include "fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

int append(void* context, const void* data, size_t length) {
    Bytes& out = *static_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + length);
    return 0;
}

KvfReader* open_reader(const uint8_t* data, size_t size) {
    KvfOptions options;
    kvf_options_init(&options);
    options.limits.max_image_pixels = 1u << 18;
    options.limits.max_image_bytes = 1u << 20;
    KvfReader* reader = nullptr;
    if (kvf_create(&options, &reader) != KVF_OK) return nullptr;
    if (kvf_open_memory(reader, data, size) != KVF_OK) {
        kvf_close(reader);
        return nullptr;
    }
    return reader;
}

Bytes decode(KvfReader* reader, KvfPicture picture, KvfPixelFormat format, bool& ok) {
    KvfPictureInfo info{};
    ok = false;
    if (kvf_picture_info(reader, picture, &info) != KVF_OK) return {};
    // Past the reader's pixel limit the decode is refused anyway.
    if (uint64_t{info.width} * info.height > (1u << 18)) return {};
    const size_t bytes = format == KVF_PIXELS_STORED ? (kvf_header(reader)->pixel_depth + 7) / 8
                                                     : static_cast<size_t>(format);
    Bytes pixels(size_t{info.width} * info.height * bytes);
    ok = kvf_decode(reader, picture, format, pixels.data(), pixels.size(), nullptr) == KVF_OK;
    return pixels;
}

Bytes color_map(KvfReader* reader, bool& ok) {
    const KvfHeader& h = *kvf_header(reader);
    Bytes map(size_t{h.color_map_length} * 4);
    ok = kvf_decode_color_map(reader, KVF_PIXELS_STORED, map.data(), map.size()) == KVF_OK;
    map.resize(size_t{h.color_map_length} * ((h.color_map_entry_size + 7) / 8));
    return map;
}

// Writes the file again; false when the writer refuses what the file holds
// (or runs out of the memory the input lets it have).
bool write_back(KvfReader* reader, const Bytes& stored, uint8_t control, bool& with_extension,
                Bytes& out) {
    const KvfHeader& h = *kvf_header(reader);
    struct Allocations {
        unsigned fail_at, calls;
        int outstanding;
    } allocations{static_cast<unsigned>(control >> 4), 0, 0};
    auto allocate = [](void* context, size_t bytes) -> void* {
        Allocations& a = *static_cast<Allocations*>(context);
        if (++a.calls == a.fail_at) return nullptr;
        ++a.outstanding;
        return std::malloc(bytes);
    };
    auto release = [](void* context, void* block) {
        --static_cast<Allocations*>(context)->outstanding;
        std::free(block);
    };
    KvfOptions options;
    kvf_options_init(&options);
    options.allocator = KvfAllocator{allocate, release, &allocations};
    KvfWriter* writer = nullptr;
    if (kvf_writer_create(&options, &writer) != KVF_OK) return false;
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = h.width;
    image.height = h.height;
    const bool compressed = kvf_image_type_is_compressed(h.image_type) != ((control & 1) != 0);
    image.image_type = (h.image_type & 3u) + (compressed ? 8u : 0u);
    image.pixel_depth = h.pixel_depth;
    image.attribute_bits = kvf_attribute_bits(h.image_descriptor);
    image.first_pixel = kvf_first_pixel(h.image_descriptor);
    image.x_origin = h.x_origin;
    image.y_origin = h.y_origin;
    const bool extended = kvf_is_extended(reader) != 0;
    if (!extended) image.flags |= KVF_WRITE_PLAIN;
    if (extended && (control & 2) != 0) image.flags |= KVF_WRITE_SCAN_LINE_TABLE;
    uint32_t stamp_width = 0, stamp_height = 0;
    bool stamp_ok = false;
    Bytes stamp;
    if (extended && kvf_stamp_size(reader, &stamp_width, &stamp_height) == KVF_OK) {
        stamp = decode(reader, KVF_PICTURE_STAMP, KVF_PIXELS_STORED, stamp_ok);
    }
    if (extended && (control & 4) != 0 && !stamp_ok) image.flags |= KVF_WRITE_STAMP;

    KvfStatus status = kvf_writer_to_callback(writer, append, &out);
    if (status == KVF_OK) status = kvf_writer_set_image(writer, &image);
    size_t id_length = 0;
    const uint8_t* id = kvf_image_id(reader, &id_length);
    if (status == KVF_OK && id != nullptr) status = kvf_writer_set_image_id(writer, id, id_length);
    if (status == KVF_OK && h.color_map_length != 0) {
        bool map_ok = false;
        const Bytes map = color_map(reader, map_ok);
        if (map_ok) {
            status = kvf_writer_set_color_map(writer, h.color_map_origin, h.color_map_length,
                                              h.color_map_entry_size, KVF_PIXELS_STORED,
                                              map.data(), map.size());
        }
    }
    with_extension = false;
    if (status == KVF_OK && kvf_extension(reader) != nullptr) {
        // A text without its zero is refused; the rest is then left out.
        with_extension = kvf_writer_set_extension(writer, kvf_extension(reader)) == KVF_OK;
    }
    if (status == KVF_OK && stamp_ok) {
        status = kvf_writer_set_stamp(writer, stamp_width, stamp_height, KVF_PIXELS_STORED,
                                      stamp.data(), stamp.size());
    }
    uint32_t entries = 0;
    if (status == KVF_OK && extended && kvf_developer_entries(reader, &entries) == KVF_OK) {
        for (uint32_t i = 0; i < entries && status == KVF_OK; ++i) {
            KvfDeveloperEntry entry{};
            if (kvf_developer_entry(reader, i, &entry) != KVF_OK || entry.status != KVF_OK ||
                entry.size > 4096) {
                continue;
            }
            Bytes bytes(entry.size);
            if (kvf_developer_bytes(reader, i, bytes.data(), bytes.size()) != KVF_OK) std::abort();
            status = kvf_writer_add_developer_entry(writer, entry.tag, bytes.data(), bytes.size());
        }
    }
    if (status == KVF_OK) {
        status = kvf_writer_write_rows(writer, KVF_PIXELS_STORED, stored.data(), stored.size(),
                                       h.height);
    }
    if (status == KVF_OK) status = kvf_writer_finish(writer);
    // A refusal the file's records explain, or the failing allocation.
    if (status != KVF_OK && status != KVF_INVALID_ARGUMENT && status != KVF_LIMIT_EXCEEDED &&
        status != KVF_NO_MEMORY) {
        std::abort();
    }
    if (status == KVF_NO_MEMORY && allocations.fail_at == 0) std::abort();
    kvf_writer_close(writer);
    if (allocations.outstanding != 0) std::abort();
    return status == KVF_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    KvfReader* first = open_reader(data + 1, size - 1);
    if (first == nullptr) return 0;
    bool ok = false;
    const Bytes stored = decode(first, KVF_PICTURE_IMAGE, KVF_PIXELS_STORED, ok);
    Bytes written;
    bool with_extension = false;
    if (!ok || !write_back(first, stored, control, with_extension, written)) {
        kvf_close(first);
        return 0;
    }
    KvfReader* second = open_reader(written.data(), written.size());
    if (second == nullptr) std::abort();
    // Pixels copied into a plain file can end in the bytes of a footer, and
    // then the file reads as extended: the format cannot tell them apart.
    if (kvf_is_extended(first) == 0 && kvf_is_extended(second) != 0) {
        kvf_close(second);
        kvf_close(first);
        return 0;
    }
    // What the writer makes is valid.
    if (kvf_verdict(second) != KVF_VERDICT_VALID) {
        for (size_t i = 0; i < kvf_problem_count(second); ++i) {
            std::fprintf(stderr, "written file: %s\n", kvf_problem(second, i)->message);
        }
        std::abort();
    }
    bool again_ok = false;
    if (decode(second, KVF_PICTURE_IMAGE, KVF_PIXELS_STORED, again_ok) != stored || !again_ok) {
        std::abort();
    }
    // The colours too, where the alpha attribute came along.
    if (with_extension || kvf_is_extended(first) == 0) {
        bool a = false, b = false;
        const Bytes one = decode(first, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, a);
        const Bytes two = decode(second, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, b);
        if (a != b || one != two) std::abort();
    }
    size_t id1 = 0, id2 = 0;
    const uint8_t* a = kvf_image_id(first, &id1);
    const uint8_t* b = kvf_image_id(second, &id2);
    if (id1 != id2 || (id1 != 0 && std::memcmp(a, b, id1) != 0)) std::abort();
    kvf_close(second);
    kvf_close(first);
    return 0;
}
