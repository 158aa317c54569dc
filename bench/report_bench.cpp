// Times a whole kvfinfo report of an extended file with a 65535-row
// scan-line table and the 256-entry colour table, printed to /dev/null,
// against reading the same file's bytes alone.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "kvf_builder.h"
#include "classic/kvfinfo_run.h"

namespace {

// Filled in by write_bench_file before any benchmark runs, read by both benchmarks, and used by
// main at the end to remove the file.
std::string bench_file;
size_t bench_file_size = 0;

void write_bench_file() {
    char pattern[] = "/tmp/kvfbench-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    // Only the unique name is needed from mkstemp: write_kvf opens the file again by its path.
    close(fd);
    bench_file = pattern;

    KvfFixture fixture = extended_fixture();
    // One 8-bit pixel a row keeps the picture tiny, while 65535, the largest 16-bit height, makes
    // the per-row table as long as it can be.
    fixture.header.width = 1;
    fixture.header.height = 65535;
    fixture.header.pixel_depth = 8;
    fixture.color_correction = std::vector<uint16_t>();
    fixture.scan_lines = std::vector<uint32_t>();
    fixture.stamp = KvfFixtureStamp{8, 8, {}};
    fixture.developer_area = developer_directory(4);
    fixture.extension->author_name = "bench";
    fixture.extension->save_month = 1;
    fixture.extension->gamma_denominator = 1;
    KvfLayout layout;
    write_kvf(bench_file, fixture, &layout);
    // Both benchmarks multiply this size by their iterations, so their bytes-per-second figures
    // can be compared directly.
    bench_file_size = layout.file_size;
}

void read_file_bytes(benchmark::State& state) {
    char buffer[8192];
    for (auto _ : state) {
        // Opened and closed inside the loop, so the baseline pays for the open as each report
        // does.
        FILE* file = std::fopen(bench_file.c_str(), "rb");
        size_t total = 0;
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) total += n;
        std::fclose(file);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_file_size));
}
BENCHMARK(read_file_bytes)->Unit(benchmark::kMillisecond);

void whole_report(benchmark::State& state) {
    std::string program = "kvfinfo";
    std::string name = bench_file;
    // argv needs writable char pointers, hence the local string copies; the null pointer ends the
    // list and isn't counted in the 2.
    char* argv[] = {&program[0], &name[0], nullptr};
    for (auto _ : state) benchmark::DoNotOptimize(kvfinfo_main(2, argv));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench_file_size));
}
BENCHMARK(whole_report)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    write_bench_file();

    // The report goes to /dev/null; the timings to the original output.
    std::fflush(stdout);
    // Must come before freopen, which redirects stdout: the duplicate is then the one way left to
    // the original output. The flush above sends pending text there first.
    int timing_fd = dup(1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    __gnu_cxx::stdio_filebuf<char> timing_buffer(timing_fd, std::ios::out);
    std::ostream timing_stream(&timing_buffer);
    // The terminal test asks the duplicate, because stdout is /dev/null by now. A terminal gets
    // the default style, a file or pipe the plain table.
    benchmark::ConsoleReporter reporter(isatty(timing_fd) ? benchmark::ConsoleReporter::OO_Defaults
                                                          : benchmark::ConsoleReporter::OO_Tabular);
    // Without its own stream the reporter would print to standard output, and the timings would
    // vanish along with the report.
    reporter.SetOutputStream(&timing_stream);
    reporter.SetErrorStream(&timing_stream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::remove(bench_file.c_str());
    return 0;
}
