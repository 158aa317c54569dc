// kvfstamp's decoding of a file held in memory: the stamp (or, with the
// first input byte's bit 0, the thumbnail of the image) read through
// libkvf's reader, checked, and encoded as a PNG.  Input: one option byte,
// then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <kvf/kvf.h>

#include "fuzz_input.h"
#include "stamp_png.h"
#include "stamp_reading.h"

namespace {

FILE* sink = nullptr;
StampBuffers buffers; // reused from input to input, as a run reuses it

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    const bool from_image = (take_byte(input) & 1) != 0;
    const KvfOptions options = stamp_reader_options();
    KvfReader* reader = nullptr;
    if (kvf_create(&options, &reader) != KVF_OK) std::abort();
    if (kvf_open_memory(reader, input.data, input.size) != KVF_OK) {
        kvf_close(reader);
        return 0;
    }
    StampPicture picture;
    const StampOutcome outcome = read_stamp_picture(reader, from_image, buffers, picture);
    kvf_close(reader);
    if (outcome.problem != stamp_problem_none) return 0;

    // A picture is never empty, never larger than a stamp or a thumbnail,
    // and its pixels are all there.
    const uint32_t largest = outcome.from_image ? stamp_thumbnail_limit : 255;
    if (picture.width == 0 || picture.height == 0 || picture.width > largest ||
        picture.height > largest ||
        (picture.channels != 1 && picture.channels != 3 && picture.channels != 4) ||
        buffers.pixels.size() < size_t{picture.width} * picture.height * picture.channels) {
        std::abort();
    }
    PictureWriteError error;
    if (!write_png_stream(sink, picture, error)) std::abort();
    return 0;
}
