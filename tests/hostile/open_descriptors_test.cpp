// Nothing is left open: in-process runs of both programs and the core's
// open, on every way through them, leave the process with as many open
// descriptors as before.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "classic/kvfinfo_run.h"
#include "failing_allocator.h"
#include "hostile_support.h"
#include "reader/lookup.h"
#include "reader/reading.h"
#include "trace_capture.h"
#include "viewer_run.h"

namespace {

// Each test gets its own folder holding inputs that end a run at different stages, so a leaked
// descriptor is reported under the file that caused it.
struct OpenDescriptors : ::testing::Test {
    std::string folder;
    void SetUp() override {
        clear_board_environment();
        folder = make_temp_dir();
        write_kvf(folder + "/full.kvf", hostile_full());
        KvfFixture plain;
        plain.header = hostile_header();
        write_kvf(folder + "/plain.kvf", plain);
        // 20 bytes hold the 18-byte header but not the 26 bytes of a footer.
        write_bytes(folder + "/short.kvf", Bytes(20, 1));
        KvfFixture unreachable = hostile_extended();
        // Bit 31 is set, so the seek to the extension area fails after the file has been opened
        // and its footer read.
        unreachable.extension_offset = 0x80000000u;
        write_kvf(folder + "/unreachable.kvf", unreachable);
        ASSERT_EQ(mkdir((folder + "/folder.kvf").c_str(), 0755), 0);
        // A FIFO without a writer blocks a plain open for reading, so an open that waits would
        // hang the test here.
        ASSERT_EQ(mkfifo((folder + "/fifo.kvf").c_str(), 0600), 0);
    }
    void TearDown() override { remove_tree(folder); }

    // The names every run is tried on: a report, each refusal of the open,
    // a name not found, the usage line and the failures while reading.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const char* name : {"full.kvf", "plain.kvf", "short.kvf", "unreachable.kvf",
                                 "folder.kvf", "fifo.kvf", "missing.kvf", "folder"}) {
            all.push_back(folder + "/" + name);
        }
        // Added without the folder in front, since the leading dash must stay the first character.
        all.push_back("-x");
        return all;
    }
};

// Calls the program's main function inside this process, because a child's descriptors would not
// show in the count. The name is taken by value, as argv needs writable characters.
void run(int (*program)(int, char**, const KvfAllocator*), const char* program_name,
         std::string name, FailingAllocator* allocator) {
    std::string argv0 = program_name;
    char* argv[] = {&argv0[0], &name[0], nullptr};
    capture_stdout([&] {
        if (allocator == nullptr) {
            program(2, argv, nullptr);
        } else {
            const KvfAllocator failing = failing_kvf_allocator(*allocator);
            program(2, argv, &failing);
        }
    });
}

TEST_F(OpenDescriptors, KvfinfoRunsLeaveNothingOpenOnAnyWayOut) {
    // Counted once before all runs, so one leak also fails every later check: the first failure
    // names the culprit.
    const int before = open_descriptor_count();
    for (const std::string& name : names()) {
        for (int fail_at = 0; fail_at <= 2; ++fail_at) {
            // A new allocator for each run, so that no state is carried over from the run before.
            FailingAllocator allocator;
            allocator.fail_at = fail_at;
            run(kvfinfo_main, "kvfinfo", name, &allocator);
            EXPECT_EQ(open_descriptor_count(), before)
                << name << ", allocation " << fail_at << " failing";
        }
    }
}

TEST_F(OpenDescriptors, MinishowRunsLeaveNothingOpenOnAnyWayOut) {
    write_kvf(folder + "/stamp.kvf", [] {
        KvfFixture f = hostile_extended();
        f.stamp = KvfFixtureStamp{2, 2, {1, 2, 3, 4}};
        return f;
    }());
    std::vector<std::string> all = names();
    all.push_back(folder + "/stamp.kvf");
    for (const std::string& name : all) {
        for (int fail_at = 0; fail_at <= 1; ++fail_at) {
            capture_fresh_board("16");
            // Taken after the board is set up, so that only what the run itself leaves open can
            // change the count.
            const int before = open_descriptor_count();
            FailingAllocator allocator;
            allocator.fail_at = fail_at;
            run(viewer_run, "minishow", name, &allocator);
            EXPECT_EQ(open_descriptor_count(), before)
                << name << ", allocation " << fail_at << " failing";
        }
    }
}

TEST_F(OpenDescriptors, TheCoresOpenKeepsOnlyTheDescriptorItHandsOver) {
    const int before = open_descriptor_count();
    for (const std::string& name : names()) {
        int descriptor = -1;
        const ReadResult result = open_file(name, descriptor);
        // On success exactly one descriptor more is open, the one handed over; a refused file must
        // leave none.
        EXPECT_EQ(open_descriptor_count(), before + (result.status == KVF_OK ? 1 : 0)) << name;
        if (result.status == KVF_OK) {
            FileSource source;
            EXPECT_EQ(source_from_descriptor(source, descriptor).status, KVF_OK);
            // The caller owns the descriptor. If the source had kept a duplicate, the count below
            // would stay one too high.
            close(descriptor);
        }
        EXPECT_EQ(open_descriptor_count(), before) << name;
    }
}

} // namespace
