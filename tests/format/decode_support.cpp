/*
 * Feeds the decoder from an exact heap block or a temporary file, and gathers its output into one
 * upright picture the tests can compare. Both decode functions work out the shape from the raw
 * header bytes, set up an input and a counting allocator, run the decoder and then check that
 * every block came back. A leak is turned into decode_no_memory, so a test that checks the status
 * catches it too.
 */
#include "decode_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kvf_builder.h"

namespace {

int read_file(void* context, uint64_t offset, void* destination, size_t count) {
    FILE* file = static_cast<FILE*>(context);
    uint8_t* out = static_cast<uint8_t*>(destination);
    // pread may return fewer bytes than asked, so the loop goes on until the count is met.
    // Reaching the end of the file first is an error, EIO, since errno is not set then.
    while (count > 0) {
        const ssize_t n = pread(fileno(file), out, count, static_cast<off_t>(offset));
        if (n <= 0) return n < 0 ? errno : EIO;
        out += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return 0;
}

void* test_allocate(void* context, size_t bytes) {
    TestAllocator& a = *static_cast<TestAllocator*>(context);
    // The failed call is counted too, but not in `live`, as no block was handed out. With fail_at
    // at 0 nothing fails, because calls is already 1 at the first comparison.
    if (++a.calls == a.fail_at) return nullptr;
    if (bytes > a.largest) a.largest = bytes;
    ++a.live;
    return std::malloc(bytes);
}

void test_release(void* context, void* block) {
    --static_cast<TestAllocator*>(context)->live;
    std::free(block);
}

// Low byte first: 0x2C, 0x01 gives 300. The caller must make sure that at + 1 is inside the file.
uint16_t word_at(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

} // namespace

TestInput::TestInput(const Bytes& bytes, bool in_file) {
    input = DecodeInput{};
    input.size = bytes.size();
    if (in_file) {
        file = open_bytes(bytes);
        input.read = read_file;
        input.context = file;
    } else {
        // malloc(0) may return null, so an empty file still gets a block of one byte.
        block = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        input.memory = block;
    }
}

TestInput::~TestInput() {
    std::free(block);
    // fclose must not be given null, while free above accepts it.
    if (file != nullptr) std::fclose(file);
}

// The result points back to this object, which must stay in place until the last block is
// released.
KvfAllocator TestAllocator::memory() { return KvfAllocator{test_allocate, test_release, this}; }

Bytes mapped_packets_file(uint8_t entry_size) {
    KvfFixture f;
    f.header.image_type = 9;
    f.header.pixel_depth = 8;
    f.header.width = 3;
    f.header.height = 2;
    f.header.color_map_type = 1;
    f.header.color_map_length = 4;
    f.header.color_map_entry_size = entry_size;
    f.pixels = Bytes{0x82, 1, 0x02, 0, 2, 3};
    return build_kvf(f);
}

PictureShape shape_of(const Bytes& file, uint8_t alpha_attribute) {
    // The file must hold at least 18 bytes, as byte 17 is read without a check.
    const PictureFields fields{file[2], file[16], file[7], file[17], alpha_attribute};
    PixelLayout layout;
    pixel_layout(fields, layout);
    return image_shape(layout, file[0], file[7], word_at(file, 3), word_at(file, 5),
                       word_at(file, 12), word_at(file, 14));
}

Decoded decode_whole(const Bytes& file, unsigned channels, bool in_file, uint8_t alpha_attribute,
                     const KvfLimits& limits) {
    const PictureShape shape = shape_of(file, alpha_attribute);
    TestInput input(file, in_file);
    TestAllocator allocator;
    Decoded d{};
    // The 0xEE fill makes pixels the decoder never wrote stand out.
    d.pixels.assign(size_t{shape.width} * shape.height * channels, 0xEE);
    d.result = decode_picture(input.input, allocator.memory(), limits, shape, channels,
                              d.pixels.data(), d.pixels.size(), d.misses);
    if (allocator.live != 0) d.result.status = decode_no_memory; // a leak shows as a failure
    return d;
}

Decoded decode_rows(const Bytes& file, unsigned channels, RowOrder order, bool in_file,
                    uint8_t alpha_attribute) {
    const PictureShape shape = shape_of(file, alpha_attribute);
    TestInput input(file, in_file);
    TestAllocator allocator;
    Decoded d{};
    const size_t row_bytes = size_t{shape.width} * channels;
    d.pixels.assign(row_bytes * shape.height, 0);
    PictureDecoder* decoder = nullptr;
    d.result = decoder_start(input.input, allocator.memory(), default_limits, shape, channels,
                             order, decoder);
    if (d.result.status != decode_ok) return d;
    Bytes row(row_bytes, 0xEE);
    for (;;) {
        // Asked before decoder_row, while it still names the row about to be delivered.
        const uint32_t y = decoder_next_y(*decoder);
        const DecodeResult r = decoder_row(*decoder, row.data());
        if (r.status == decode_end) break;
        if (r.status != decode_ok) {
            d.result = r;
            break;
        }
        std::memcpy(d.pixels.data() + y * row_bytes, row.data(), row_bytes);
    }
    // Read before decoder_finish, which ends the decoder's life; the leak check has to come after
    // it.
    d.misses = decoder_misses(*decoder);
    decoder_finish(decoder);
    if (allocator.live != 0) d.result.status = decode_no_memory;
    return d;
}
