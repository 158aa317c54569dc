// Peak resident size of kvfconvert on a 20000 x 20000 24-bit uncompressed
// image stored bottom-up: a sparse file of 1.2 GB made here (its pixels are
// a hole, read as zeros), converted by the built program into a PNG.  The
// image is decoded row by row, the bottom-up rows read by seeking, so the
// goal is a peak under 64 MB.  Prints the figure and the run's time; exits
// 1 when the goal is missed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "kvf_builder.h"

namespace {

constexpr uint16_t side = 20000;
constexpr long goal_kilobytes = 64 * 1024;

// The 18-byte header, then the file made 18 + 20000 x 20000 x 3 bytes long
// without writing the pixels.
bool make_sparse_image(const std::string& path) {
    KvfFixture f;
    f.header.image_type = 2;
    f.header.width = side;
    f.header.height = side;
    f.header.pixel_depth = 24;
    f.header.image_descriptor = 0x00; // bottom row first
    f.pixels = std::vector<uint8_t>();
    write_kvf(path, f);
    const off_t size = 18 + off_t{side} * side * 3;
    return truncate(path.c_str(), size) == 0;
}

} // namespace

int main() {
    char pattern[] = "/tmp/kvfconvert-memory-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string input = folder + "/huge.kvf";
    const std::string output = folder + "/huge.png";
    long peak = -1;
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    if (make_sparse_image(input)) {
        status = run_process({KVFCONVERT_PATH, "-o", output, input}, {}, &peak);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct stat written;
    const long long png_bytes = stat(output.c_str(), &written) == 0 ? written.st_size : -1;
    std::remove(input.c_str());
    std::remove(output.c_str());
    rmdir(folder.c_str());
    if (status != 0) {
        std::fprintf(stderr, "kvfconvert_memory: the run failed (status %d)\n", status);
        return 1;
    }
    const bool met = peak < goal_kilobytes;
    std::printf("kvfconvert of a 20000 x 20000 24-bit uncompressed bottom-up file: peak RSS "
                "%ld KB (goal: under %ld KB) %s; %.1f s, a PNG of %lld bytes\n",
                peak, goal_kilobytes, met ? "met" : "missed", seconds, png_bytes);
    return met ? 0 : 1;
}
