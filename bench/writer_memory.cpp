// Peak resident size of writing a 20000 x 20000 24-bit run-length image,
// bottom-up, given top row first, to a path: the packed rows are spooled
// (16 MiB in memory, the rest in an unlinked file in TMPDIR) and copied out
// in stored order, so the goal is a peak under 64 MB.  The writing runs in
// a child process whose peak is measured alone.  Prints the figure and the
// run's time; exits 1 when the goal is missed.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <kvf/kvf.h>

namespace {

constexpr uint32_t side = 20000;
constexpr long goal_kilobytes = 64 * 1024;

// Rows of flat bands and noise, made one at a time.
int write_image(const std::string& path) {
    KvfWriter* writer = nullptr;
    if (kvf_writer_create(nullptr, &writer) != KVF_OK) return 1;
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = side;
    image.height = side;
    image.image_type = 10;
    image.pixel_depth = 24;
    image.flags = KVF_WRITE_STAMP;
    KvfStatus status = kvf_writer_to_path(writer, path.c_str());
    if (status == KVF_OK) status = kvf_writer_set_image(writer, &image);
    std::vector<uint8_t> row(size_t{side} * 3);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < side && status == KVF_OK; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool flat = (x / 64 + y / 64) % 2 == 0;
            for (int c = 0; c < 3; ++c) {
                row[3 * x + c] = flat ? static_cast<uint8_t>(y / 64 + c * 80)
                                      : static_cast<uint8_t>(seed >> (8 + 4 * c));
            }
        }
        status = kvf_writer_write_rows(writer, KVF_PIXELS_RGB, row.data(), row.size(), 1);
    }
    if (status == KVF_OK) status = kvf_writer_finish(writer);
    if (status != KVF_OK) std::fprintf(stderr, "writer_memory: %s\n", kvf_status_text(status));
    kvf_writer_close(writer);
    return status == KVF_OK ? 0 : 1;
}

} // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/writer-memory-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    const std::string output = folder + "/huge.kvf";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(write_image(output));
    int status = 0;
    rusage usage{};
    const bool ran = child > 0 && wait4(child, &status, 0, &usage) == child &&
                     WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct stat written;
    const long long bytes = stat(output.c_str(), &written) == 0 ? written.st_size : -1;
    std::remove(output.c_str());
    rmdir(folder.c_str());
    if (!ran) {
        std::fprintf(stderr, "writer_memory: the writing failed\n");
        return 1;
    }
    const long peak = usage.ru_maxrss;
    const bool met = peak < goal_kilobytes;
    std::printf("writing a 20000 x 20000 24-bit run-length bottom-up file to a path: peak RSS "
                "%ld KB (goal: under %ld KB) %s; %.1f s, a file of %lld bytes\n",
                peak, goal_kilobytes, met ? "met" : "missed", seconds, bytes);
    return met ? 0 : 1;
}
