// Prints a KVF file's size, its dimensions and whether it has a postage
// stamp, using libkvf.  Build: see CMakeLists.txt here, or
//   c++ -std=c++17 kvf_summary.cpp $(pkg-config --cflags --libs kvf)
#include <kvf/kvf.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    int descriptor = -1;
    KvfSource source;
    KvfResult result = kvf_open_file(argv[1], descriptor);
    if (result.status == kvf_ok) result = kvf_source_from_descriptor(source, descriptor);
    if (result.status != kvf_ok) {
        std::fprintf(stderr, "%s: %s\n", argv[1], kvf_status_text(result.status));
        if (descriptor >= 0) close(descriptor);
        return 1;
    }

    KvfFileInfo info{};
    result = kvf_read_header(source, info);
    bool extended = false;
    if (result.status == kvf_ok) result = kvf_probe_footer(source, info, extended);
    // Only an extended file has an extension area, and only that holds
    // the stamp's offset; the stamp's size comes first at that offset.
    bool stamp = false;
    if (extended && kvf_read_extension(source, info).status == kvf_ok) {
        stamp = kvf_read_stamp_size(source, info).status == kvf_ok;
    }
    close(descriptor);
    if (result.status != kvf_ok) {
        std::fprintf(stderr, "%s: %s\n", argv[1], kvf_status_text(result.status));
        return 1;
    }

    std::printf("%s: %llu bytes, %u x %u pixels, ", argv[1],
                static_cast<unsigned long long>(source.size), unsigned{info.header.width},
                unsigned{info.header.height});
    if (stamp) {
        std::printf("postage stamp %u x %u\n", unsigned{info.extension.stamp_width},
                    unsigned{info.extension.stamp_height});
    } else {
        std::printf("no postage stamp\n");
    }
    return 0;
}
