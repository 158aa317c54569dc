// Every allocation of an in-process kvfinfo --json run made to fail in turn
// (operator new is replaced in this test program): the run never ends
// early, each PATH still gets its one line, the lines already examined are
// kept, and the file that met the failure says out-of-memory.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <iterator>
#include <string>
#include <vector>

#include "failing_new.h"
#include "full_extended_fixture.h"
#include "kvf_builder.h"
#include "batch/kvfinfo_modes.h"
#include "run_program.h"

namespace {

using json = nlohmann::ordered_json;

TEST(KvfinfoAllocationFailure, EachFailedAllocationCostsOneFileItsReportAndNothingMore) {
    const std::string folder = make_temp_dir();
    const std::string first = folder + "/first.kvf";
    write_kvf(first, full_extended());
    mkdir((folder + "/tree").c_str(), 0755);
    const std::string inner = folder + "/tree/inner.kvf";
    write_kvf(inner, full_extended());
    // A second file in the walk: a failure in the first must not end it.
    const std::string later = folder + "/tree/later.kvf";
    write_kvf(later, KvfFixture{});
    const std::string missing = folder + "/missing";
    const std::vector<uint8_t> piped = build_kvf(full_extended());

    // One job: the failures must fall on the same allocations every time.
    const std::vector<std::string> arguments = {
        "kvfinfo", "--json", "-j", "1", "--tables", first, folder + "/tree", "-r", missing, "-"};
    // The PATH each line stands for, and the verdict it has when nothing fails.
    const std::string paths[][2] = {{first, "valid"},
                                    {inner, "valid"},
                                    {later, "valid"},
                                    {missing, "unreadable"},
                                    {"-", "valid"}};

    long failures = 0;
    for (long fail_at = 1;; ++fail_at) {
        std::vector<std::string> text = arguments;
        std::vector<char*> argv;
        for (std::string& a : text) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int status = -1;
        const std::string out = capture_stdout([&] {
            with_stdin(std::string(piped.begin(), piped.end()), [&] {
                new_failure = NewFailure{true, 0, fail_at, false};
                status = kvfinfo_modes_main(static_cast<int>(argv.size()) - 1, argv.data());
                new_failure.armed = false;
            });
        });
        const bool fired = new_failure.fired;
        EXPECT_EQ(status, 1) << fail_at;
        // The lines in PATH order: the failure's line stands for one file,
        // or for both files of the folder when the folder's lookup or
        // listing found no memory; every other file has its usual line.
        const std::vector<std::string> lines = split_lines(out);
        int out_of_memory = 0;
        size_t expected = 0;
        bool after_failure = false;
        for (const std::string& line : lines) {
            const json object = json::parse(line, nullptr, false);
            ASSERT_TRUE(object.is_object()) << fail_at << ": " << line;
            const std::string code =
                object["problems"].empty() ? "" : std::string(object["problems"][0]["code"]);
            const std::string message =
                object["problems"].empty() ? "" : std::string(object["problems"][0]["message"]);
            const bool whole_path = message == "no memory to look up the name" ||
                                    message == "the folder cannot be read: Cannot allocate memory";
            if (code == "out-of-memory" || whole_path) {
                ++out_of_memory;
                EXPECT_EQ(object["verdict"], "unreadable");
                after_failure = whole_path;
                ++expected;
                continue;
            }
            while (after_failure && expected < std::size(paths) &&
                   object["path"] != paths[expected][0]) {
                ++expected;
            }
            ASSERT_LT(expected, std::size(paths)) << fail_at << ": " << line;
            EXPECT_EQ(object["path"], paths[expected][0]) << fail_at << ":\n" << out;
            EXPECT_EQ(object["verdict"], paths[expected][1]) << fail_at << ": " << line;
            ++expected;
            after_failure = false;
        }
        EXPECT_GE(lines.size(), std::size(paths) - 1) << fail_at << ":\n" << out;
        if (!after_failure) {
            EXPECT_EQ(expected, std::size(paths)) << fail_at << ":\n" << out;
        }
        // A failure costs at most one line; one the run can absorb (the
        // output buffer's, which then writes the text directly) costs none,
        // and every line is then as usual (checked above).
        EXPECT_LE(out_of_memory, fired ? 1 : 0) << "allocation " << fail_at << ":\n" << out;
        if (!fired) break;
        ++failures;
    }
    EXPECT_GT(failures, 10);
    remove_tree(folder);
}

} // namespace
