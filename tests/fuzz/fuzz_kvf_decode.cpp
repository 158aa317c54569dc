// Decoding through kvf.h on a memory buffer or a descriptor, under a pixel
// limit.  Input: one control byte, then the file's bytes.  Control bits
// 0-1: the pixel format (grey, RGB, RGBA, the stored pixels); bit 2: the
// stamp instead of the image; bit 3: row by row instead of whole; bits 4-6:
// the allocation that fails (0: none); bit 7: the bytes in a memory file
// read through its descriptor (the decoder's chunked reads).  Besides
// memory safety, each status is checked against what the picture's info
// allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <kvf/kvf.h>

#include "fuzz_input.h"

namespace {

// The statuses that describing, starting and whole decoding may give. KVF_END_OF_IMAGE is left out
// because only the row loop expects it, and it tests for it itself.
bool decoding_status(KvfStatus status) {
    switch (status) {
    case KVF_OK:
    case KVF_NO_MEMORY:
    case KVF_LIMIT_EXCEEDED:
    case KVF_PAST_END:
    case KVF_UNSUPPORTED:
    case KVF_TRUNCATED:
    case KVF_NO_IMAGE: return true;
    default: return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    static const KvfPixelFormat formats[] = {KVF_PIXELS_GREY, KVF_PIXELS_RGB, KVF_PIXELS_RGBA,
                                             KVF_PIXELS_STORED};
    const KvfPixelFormat format = formats[control & 3];
    const KvfPicture picture = (control & 4) != 0 ? KVF_PICTURE_STAMP : KVF_PICTURE_IMAGE;
    const bool by_rows = (control & 8) != 0;
    // A control byte of 0x35, for example, has 3 in bits 4-6, so the third allocation fails; its
    // lower bits ask for RGB from the stamp, decoded whole. The count runs on past the failure, so
    // later allocations succeed again.
    FuzzAllocations allocations{(control >> 4) & 7, 0, 0};

    KvfOptions options;
    kvf_options_init(&options);
    options.allocator = KvfAllocator{fuzz_allocate, fuzz_release, &allocations};
    // 262144 pixels and 1048576 bytes, which is four bytes for each pixel at the limit.
    options.limits.max_image_pixels = 1u << 18;
    options.limits.max_image_bytes = 1u << 20;
    int descriptor = -1;
    if ((control & 0x80) != 0) {
        descriptor = memfd_create("fuzz_kvf_decode", MFD_CLOEXEC);
        if (descriptor < 0 ||
            write(descriptor, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
            if (descriptor >= 0) close(descriptor);
            return 0;
        }
    }
    KvfReader* reader = nullptr;
    if (kvf_create(&options, &reader) != KVF_OK) {
        if (descriptor >= 0) close(descriptor);
        return 0;
    }
    const KvfStatus opened = descriptor >= 0 ? kvf_open_descriptor(reader, descriptor)
                                             : kvf_open_memory(reader, data + 1, size - 1);
    if (opened != KVF_OK) {
        // The reader is closed even though the open failed, and the blocks are counted only after
        // that, since until then it may still hold some.
        kvf_close(reader);
        if (descriptor >= 0) close(descriptor);
        if (allocations.outstanding != 0) std::abort();
        return 0;
    }
    KvfPictureInfo info{};
    const KvfStatus described = kvf_picture_info(reader, picture, &info);
    if (!decoding_status(described)) std::abort();
    const KvfHeader* header = kvf_header(reader);
    // The format's value is its bytes per pixel, except for stored pixels, whose depth is rounded
    // up to whole bytes. Without a header there is no depth, and the size becomes 0.
    const size_t pixel_bytes = format != KVF_PIXELS_STORED ? static_cast<size_t>(format)
                               : header != nullptr         ? (header->pixel_depth + 7u) / 8u
                                                           : 0;
    const size_t row_bytes = size_t{info.width} * pixel_bytes;
    if (by_rows) {
        // When describing the picture failed, starting must fail with the same status. When it
        // succeeded, starting may still fail, for instance on an allocation.
        const KvfStatus started = kvf_decode_start(reader, picture, format);
        if (!decoding_status(started) || (described != KVF_OK && started != described))
            std::abort();
        if (started == KVF_OK) {
            std::vector<uint8_t> row(row_bytes);
            uint32_t rows = 0;
            KvfStatus status;
            while ((status = kvf_decode_row(reader, row.data(), row.size())) == KVF_OK) ++rows;
            // The loop ends at the first status other than KVF_OK. A normal end needs exactly
            // info.height rows; truncation or lack of memory may come earlier, but neither may
            // report more complete rows than the picture has.
            if (rows > info.height) std::abort();
            if (status == KVF_END_OF_IMAGE) {
                if (rows != info.height) std::abort();
            } else if (status != KVF_TRUNCATED && status != KVF_NO_MEMORY) {
                std::abort();
            } else if (kvf_last_failure(reader).rows_complete > info.height) {
                std::abort();
            }
        }
    } else if (described == KVF_OK && uint64_t{info.width} * info.height <= (1u << 18)) {
        // The pixel bound in the condition keeps this buffer from growing with whatever dimensions
        // the file claims.
        std::vector<uint8_t> pixels(row_bytes * info.height);
        KvfDecodeWarnings warnings{};
        const KvfStatus status =
            kvf_decode(reader, picture, format, pixels.data(), pixels.size(), &warnings);
        if (!decoding_status(status)) std::abort();
        // A truncated picture must lack at least one row, so a count of complete rows equal to the
        // height contradicts the status.
        if (status == KVF_TRUNCATED && kvf_last_failure(reader).rows_complete >= info.height)
            std::abort();
        // One pixel can miss the color map once at most, which bounds the count by the number of
        // pixels.
        if (warnings.index_misses > uint64_t{info.width} * info.height) std::abort();
    }
    kvf_close(reader);
    if (descriptor >= 0) close(descriptor);
    // Checked after the close, when each block the reader took must have come back through
    // fuzz_release.
    if (allocations.outstanding != 0) std::abort();
    return 0;
}
