// kvfinfo --json and --check on the files whose colour map or image data is
// damaged: the codes, the offset in the message and the verdict; --quick
// gives what the scan gives without the data walk.  And the name given
// beside the file read when the lookup found another.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "data_check_cases.h"
#include "json_lines.h"
#include "kvf_builder.h"
#include "kvfinfo_run.h"
#include "run_program.h"

namespace {

using Codes = std::vector<std::string>;

// Each file's line, in one run of each mode.
TEST(KvfinfoDataCheck, DamagedFilesGiveTheirCodesOffsetsAndVerdicts) {
    // The folder and what is written into it last as long as this object, so it has to outlive the
    // runs below.
    Folder folder;
    const std::vector<DataCheckCase> cases = data_check_cases();
    std::vector<std::string> paths;
    for (const DataCheckCase& c : cases) {
        // Each case becomes one file named after it, and its path is pushed in the same step, so
        // paths[i] belongs to cases[i]. The loop over the results relies on that pairing.
        write_bytes(folder.at(c.name + ".kvf"), c.bytes);
        paths.push_back(folder.at(c.name + ".kvf"));
    }
    // The options are taken by value because the paths are appended to them. Each mode is
    // therefore given the same files in the same order, and line i of any run can be compared with
    // case i.
    const auto with = [&](std::vector<std::string> options) {
        options.insert(options.end(), paths.begin(), paths.end());
        return kvfinfo(options);
    };
    // Four jobs may finish out of turn, yet the lines are compared by index below, so this run
    // also holds the output to argument order.
    const RunResult json_run = with({"--json", "-j", "4"});
    const RunResult quick_run = with({"--json", "--quick"});
    const RunResult check_run = with({"--check"});
    const RunResult quick_check_run = with({"--check", "--quick"});
    EXPECT_EQ(json_run.status, 1);
    const std::vector<json> checked = json_lines(json_run.out);
    const std::vector<json> quick = json_lines(quick_run.out);
    const std::vector<std::string> check_lines = split_lines(check_run.out);
    const std::vector<std::string> quick_check_lines = split_lines(quick_check_run.out);
    // These are assertions, not expectations, because the loop indexes all four results by case
    // number and would read past the end of a shorter one.
    ASSERT_EQ(checked.size(), cases.size());
    ASSERT_EQ(quick.size(), cases.size());
    ASSERT_EQ(check_lines.size(), cases.size());
    ASSERT_EQ(quick_check_lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const DataCheckCase& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes_of(checked[i]), c.codes);
        EXPECT_EQ(checked[i]["verdict"], kvf_verdict_name(c.verdict));
        // An offset of 0 marks a case with no offset to look for. Otherwise the first problem's
        // message has to hold it, as "offset " and the decimal number.
        if (c.offset != 0) {
            const std::string message = checked[i]["problems"][0]["message"];
            EXPECT_NE(message.find("offset " + std::to_string(c.offset)), std::string::npos)
                << message;
        }
        EXPECT_EQ(codes_of(quick[i]), c.quick_codes);
        EXPECT_EQ(quick[i]["verdict"], kvf_verdict_name(c.quick_verdict));
        // Only the start of the line is compared, up to the verdict; any messages follow it. The
        // scan and --quick each get a head of their own because their verdicts for one file may
        // differ.
        const std::string head = paths[i] + ": " + kvf_verdict_name(c.verdict);
        EXPECT_EQ(check_lines[i].compare(0, head.size(), head), 0) << check_lines[i];
        const std::string quick_head = paths[i] + ": " + kvf_verdict_name(c.quick_verdict);
        EXPECT_EQ(quick_check_lines[i].compare(0, quick_head.size(), quick_head), 0)
            << quick_check_lines[i];
    }
}

TEST(KvfinfoDataCheck, SoundFilesAreValidWithAndWithoutQuick) {
    Folder folder;
    // The sound files share one folder and are read by a walk, so the checks need only the exit
    // status and one line per case.
    for (const SoundCase& c : sound_cases()) write_bytes(folder.at(c.name + ".kvf"), c.bytes);
    for (const char* mode : {"--json", "--check"}) {
        for (const bool quick : {false, true}) {
            std::vector<std::string> arguments{mode, "-r", folder.path};
            // The option goes after the folder, which also shows that --quick is accepted behind a
            // PATH.
            if (quick) arguments.push_back("--quick");
            const RunResult run = kvfinfo(arguments);
            EXPECT_EQ(run.status, 0) << mode << quick << run.out;
            EXPECT_EQ(split_lines(run.out).size(), sound_cases().size());
        }
    }
}

// expected_size is the 64-bit rule: 18 + 32768 x 32768 x 4 bytes.
TEST(KvfinfoDataCheck, TheExpectedSizeIsCountedIn64Bits) {
    Folder folder;
    KvfFixture f;
    f.header.width = 32768;
    f.header.height = 32768;
    // 32768 x 32768 is 2^30 pixels, and 4 bytes each make 2^32, which a 32-bit count would wrap to
    // 0, leaving an expected size of 18 instead of 4294967314.
    f.header.pixel_depth = 32;
    // The image data is left empty, so no four-gigabyte file is written; the file then falls far
    // short of its header, hence the verdict damaged.
    f.pixels = std::vector<uint8_t>();
    write_kvf(folder.at("huge.kvf"), f);
    const RunResult run = kvfinfo({"--json", folder.at("huge.kvf")});
    const std::vector<json> objects = json_lines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["expected_size"], uint64_t{18} + (uint64_t{1} << 32));
    EXPECT_EQ(objects[0]["verdict"], "damaged");
}

// A name found by a trial name: "path" is the file read, "given" the PATH
// as given, right after it; a name found as given has no "given".
TEST(KvfinfoDataCheck, ANameFoundByATrialNameIsGivenBesideTheFileRead) {
    Folder folder;
    mkdir(folder.at("sub").c_str(), 0755);
    write_kvf(folder.at("sub/pic.kvf"), KvfFixture());
    write_kvf(folder.at("plain.kvf"), KvfFixture());
    // The bytes spell "sub/pic" and a newline, the same name as the first argument, so a name from
    // a list can be compared with one from the command line.
    write_bytes(folder.at("list"), std::vector<uint8_t>{'s', 'u', 'b', '/', 'p', 'i', 'c', '\n'});
    RunOptions options;
    // The names are relative, the list's own included, so the run has to start in the folder that
    // holds them.
    options.working_directory = folder.path;
    const RunResult run =
        kvfinfo({"--json", "sub/pic", "plain.kvf", "--files-from", "list"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<json> objects = json_lines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    // Objects 0 and 2 are the argument and the list's entry; object 1 is plain.kvf, which was
    // found as given.
    for (const size_t i : {size_t{0}, size_t{2}}) {
        EXPECT_EQ(objects[i]["path"], "sub/pic.kvf");
        EXPECT_EQ(objects[i]["given"], "sub/pic");
        EXPECT_EQ(keys_of(objects[i])[1], "given");
    }
    EXPECT_EQ(objects[1].count("given"), 0u);
    const RunResult check = kvfinfo({"--check", "sub/pic"}, options);
    // A check line names the file read and has no place for the name given.
    EXPECT_EQ(check.out, "sub/pic.kvf: valid\n");
}

// A missing file is never answered by another: the trial names change the
// file name alone, and the line names the file read.
TEST(KvfinfoDataCheck, DecoysBesideAMissingFileAreNeverRead) {
    Folder folder;
    for (const char* name : {"sub", "photos.2020"}) mkdir(folder.at(name).c_str(), 0755);
    // Cut at its first dot, "photos.2020/holiday.kvf" would lead to photos.ozl, and
    // "./sub/missing.kvf" to .ozl. Both files exist and are valid, so a lookup that cut there
    // would report a valid file instead of the right answer.
    write_kvf(folder.at("photos.ozl"), KvfFixture());
    write_kvf(folder.at(".ozl"), KvfFixture());
    write_kvf(folder.at("photos.2020/holiday.ozl"), KvfFixture());
    // The list holds "./sub/missing.kvf" ended by a zero byte instead of a newline, which is what
    // -0 asks for.
    write_bytes(folder.at("list"), {'.', '/', 's', 'u', 'b', '/', 'm', 'i', 's', 's', 'i', 'n', 'g',
                                    '.', 'k', 'v', 'f', 0});
    RunOptions options;
    options.working_directory = folder.path;
    const RunResult run = kvfinfo(
        {"--json", "photos.2020/holiday.kvf", "./sub/missing.kvf", "--files-from", "list", "-0"},
        options);
    const std::vector<json> objects = json_lines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["path"], "photos.2020/holiday.ozl");
    EXPECT_EQ(objects[0]["given"], "photos.2020/holiday.kvf");
    EXPECT_EQ(objects[0]["verdict"], "valid");
    for (const size_t i : {size_t{1}, size_t{2}}) {
        EXPECT_EQ(objects[i]["path"], "./sub/missing.kvf");
        EXPECT_EQ(objects[i]["verdict"], "unreadable");
        EXPECT_EQ(codes_of(objects[i]), std::vector<std::string>{"not-found"});
        EXPECT_EQ(objects[i].count("given"), 0u);
    }
    const RunResult check =
        kvfinfo({"--check", "photos.2020/holiday.kvf", "./sub/missing.kvf"}, options);
    EXPECT_EQ(check.status, 1);
    const std::vector<std::string> lines = split_lines(check.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "photos.2020/holiday.ozl: valid");
    EXPECT_EQ(lines[1].rfind("./sub/missing.kvf: unreadable: ", 0), 0u) << lines[1];
}

} // namespace
