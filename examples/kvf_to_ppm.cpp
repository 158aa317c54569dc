// Decodes a KVF file's image into a binary PPM (P6), one row at a time,
// using libkvf's C++ layer.  Build: see CMakeLists.txt here, or
//   c++ -std=c++17 kvf_to_ppm.cpp $(pkg-config --cflags --libs kvf)
#include <cstdio>
#include <vector>

#include <kvf/kvf.hpp>

namespace {

int fail(const char* name, const char* what, KvfStatus status) {
    std::fprintf(stderr, "kvf_to_ppm: %s: %s: %s\n", name, what, kvf_status_text(status));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.kvf OUT.ppm\n", argv[0]);
        return 2;
    }
    kvf::Reader reader = kvf::Reader::open_path(argv[1]);
    if (!reader) return fail(argv[1], "cannot open", reader.status());
    const kvf::Result<KvfPictureInfo> info = reader.picture_info(KVF_PICTURE_IMAGE);
    if (!info) return fail(argv[1], "no image to decode", info.status);
    KvfStatus status = reader.decode_start(KVF_PICTURE_IMAGE, KVF_PIXELS_RGB);
    if (status != KVF_OK) return fail(argv[1], "cannot decode", status);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    bool written = std::fprintf(out, "P6\n%u %u\n255\n", info.value.width, info.value.height) > 0;
    std::vector<std::uint8_t> row(std::size_t{info.value.width} * 3);
    while (written && (status = reader.decode_row(
                           kvf::Span<std::uint8_t>(row.data(), row.size()))) == KVF_OK) {
        written = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    written = std::fclose(out) == 0 && written;
    if (!written) {
        std::perror(argv[2]);
        return 1;
    }
    if (status != KVF_END_OF_IMAGE) {
        std::remove(argv[2]); // the picture is not whole
        return fail(argv[1], "decoding stopped", status);
    }
    return 0;
}
