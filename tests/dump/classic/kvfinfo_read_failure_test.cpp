// A classic report whose reads the system fails (EIO, not a short file):
// standard output and the status are those of a file of zeros, as before,
// and one line on standard error names the first failed read and its
// cause.  The reads fail through the run's seam: the opened file's
// descriptor is swapped for /proc/self/mem, which fails every read at the
// low addresses no page is mapped at with EIO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "classic/kvfinfo_run.h"
#include "full_extended_fixture.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

struct SwappedDescriptor {
    int original = -1;
};

void read_from_unmapped_memory(void* context, FileSource& source) {
    static_cast<SwappedDescriptor*>(context)->original = source.descriptor;
    source.descriptor = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
}

std::string capture_stderr(const std::function<void()>& body) {
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* file = std::tmpfile();
    dup2(fileno(file), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

struct ClassicRun {
    int status = -1;
    std::string out;
    std::string err;
};

ClassicRun run_kvfinfo(const std::string& path, bool failing_reads) {
    std::string program = "kvfinfo", name = path;
    char* argv[] = {&program[0], &name[0], nullptr};
    ClassicRun run;
    SwappedDescriptor swapped;
    run.err = capture_stderr([&] {
        run.out = capture_stdout([&] {
            run.status = failing_reads
                             ? kvfinfo_main(2, argv, nullptr, read_from_unmapped_memory, &swapped)
                             : kvfinfo_main(2, argv);
        });
    });
    if (swapped.original >= 0) close(swapped.original);
    return run;
}

TEST(KvfinfoReadFailure, ASystemErrorIsNamedOnStandardErrorAndTheReportIsThatOfZeros) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/full.kvf";
    const std::vector<uint8_t> bytes = build_kvf(full_extended());
    write_bytes(path, bytes);
    ASSERT_GE(access("/proc/self/mem", R_OK), 0);

    const ClassicRun failing = run_kvfinfo(path, true);
    write_bytes(path, std::vector<uint8_t>(bytes.size(), 0));
    const ClassicRun zeros = run_kvfinfo(path, false);
    EXPECT_EQ(failing.status, 0);
    EXPECT_EQ(failing.out, zeros.out);
    EXPECT_EQ(failing.err, "kvfinfo: reading at offset 0 failed: Input/output error\n");
    EXPECT_EQ(zeros.err, "");
    remove_tree(folder);
}

} // namespace
