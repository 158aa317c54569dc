// The C decoder alone, the baseline of the Python binding's benchmark
// (bench/python_bench.py): ITERATIONS times, opens FILE through libkvf's C
// interface, decodes its image into a new RGBA buffer and releases it all,
// printing the seconds each iteration took, one a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kvf/kvf.h"

namespace {

// One open, decode and release; false with a message when a call fails.
bool open_and_decode(const char* path) {
    KvfReader* reader = nullptr;
    KvfStatus status = kvf_create(nullptr, &reader);
    if (status == KVF_OK) status = kvf_open_path(reader, path);
    KvfPictureInfo info{};
    if (status == KVF_OK) status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    if (status == KVF_OK) {
        const size_t length = size_t{info.width} * info.height * 4;
        void* pixels = std::malloc(length);
        status = pixels != nullptr ? kvf_decode(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, pixels,
                                                length, nullptr)
                                   : KVF_NO_MEMORY;
        std::free(pixels);
    }
    kvf_close(reader);
    if (status != KVF_OK) {
        std::fprintf(stderr, "decode_loop: %s: %s\n", path, kvf_status_text(status));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[2]) < 1) {
        std::fprintf(stderr, "usage: decode_loop FILE ITERATIONS\n");
        return 2;
    }
    const int iterations = std::atoi(argv[2]);
    for (int i = 0; i < iterations; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!open_and_decode(argv[1])) return 1;
        const auto stop = std::chrono::steady_clock::now();
        std::printf("%.9f\n", std::chrono::duration<double>(stop - start).count());
    }
    return 0;
}
