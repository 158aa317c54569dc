// Hostile names and inputs through both built programs: names at and past
// the system's length limit, names of things that are not regular files,
// and standard input closed or ending at the prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hostile_support.h"

namespace {

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override {
        runner = runner_in_new_folder();
        KvfFixture plain;
        plain.header = hostile_header();
        plain.image_id = hostile_id();
        write_kvf(runner.folder + "/pic.kvf", plain);
    }
    void TearDown() override {
        chmod((runner.folder + "/locked.kvf").c_str(), 0644);
        remove_tree(runner.folder);
    }

    // Both programs on one name: kvfinfo's and minishow's whole output after
    // their banners.
    void check(const std::string& name, const std::string& kvfinfo, const std::string& minishow) {
        const std::string what =
            name.size() > 60 ? std::to_string(name.size()) + " characters" : name;
        const RunResult info = runner.kvfinfo({name});
        expect_normal_end(info, what);
        EXPECT_EQ(info.out, kvfinfo_banner + kvfinfo) << what;
        const RunResult show = runner.minishow({name});
        expect_normal_end(show, what);
        EXPECT_EQ(show.out, minishow_banner + minishow) << what;
    }
    HostileRun runner;
};

TEST_F(HostileNames, NamesAtAndPastTheSystemsLengthLimitAreHandledInFull) {
    // 2044 "./" and "pic.kvf": 4095 characters, the longest name the
    // system resolves.
    std::string longest;
    for (int i = 0; i < 2044; ++i) longest += "./";
    longest += "pic.kvf";
    ASSERT_EQ(longest.size(), 4095u);
    check(longest, "KVF File: " + longest + "\n" + hostile_header_report,
          "Image File: " + longest + "\n" + not_extended);

    // One "./" more: every trial name is too long; the name is cut at its
    // first '.', its first character.
    check("./" + longest, "Unable to open image file \n", "Unable to open image file \n");

    // Without a dot the appended ".kvf" holds the first one: the message
    // gives back the whole name.
    const std::string no_dot(5000, 'n');
    check(no_dot, "Unable to open image file " + no_dot + "\n",
          "Unable to open image file " + no_dot + "\n");
}

TEST_F(HostileNames, NamesThatAreNotReadableRegularFilesAreFoundButNotOpened) {
    ASSERT_EQ(mkfifo((runner.folder + "/pipe.kvf").c_str(), 0644), 0);
    // Found as "album.kvf": the lookup's test passes for a folder.
    ASSERT_EQ(mkdir((runner.folder + "/album.kvf").c_str(), 0755), 0);
    for (const std::string name : {"pipe.kvf", "album", "/dev/null", "/dev/zero"}) {
        const std::string found = name == "album" ? "album.kvf" : name;
        check(name, "KVF File: " + found + "\nUnable to open image file " + found + "\n",
              "Image File: " + found + "\nUnable to open image file " + found + "\n");
    }
}

TEST_F(HostileNames, AFileWithoutReadPermissionIsFoundButNotOpenedWhenRunUnprivileged) {
    write_kvf(runner.folder + "/locked.kvf", hostile_extended());
    ASSERT_EQ(chmod((runner.folder + "/locked.kvf").c_str(), 0), 0);
    // Permissions do not stop the superuser from reading: as root the
    // programs run as an unprivileged user instead (nobody), in a folder
    // that user may enter.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(runner.folder.c_str(), 0755), 0);
        runner.user = 65534;
    }
    check("locked", "KVF File: locked.kvf\nUnable to open image file locked.kvf\n",
          "Image File: locked.kvf\nUnable to open image file locked.kvf\n");
}

TEST_F(HostileNames, StandardInputClosedOrEndingAtThePromptCountsAsAnAnswer) {
    struct Case {
        const char* name;
        std::optional<std::string> input;
        std::string kvfinfo; // after the banner and the prompt
        std::string minishow;
    };
    const Case cases[] = {
        {"closed", std::nullopt, "", ""},
        {"at its end", std::string(), "", ""},
        {"a lone zero byte", std::string(1, '\0'), "", ""},
        // The name ends with the input: no line end is needed.
        {"ending inside the name", std::string("pic"),
         "KVF File: pic.kvf\n" + hostile_header_report, "Image File: pic.kvf\n" + not_extended},
    };
    for (const Case& c : cases) {
        HostileRun prompted = runner;
        prompted.input = c.input;
        const RunResult info = prompted.kvfinfo({});
        expect_normal_end(info, c.name);
        EXPECT_EQ(info.out, kvfinfo_banner + name_prompt + c.kvfinfo) << c.name;
        const RunResult show = prompted.minishow({});
        expect_normal_end(show, c.name);
        EXPECT_EQ(show.out, minishow_banner + name_prompt + c.minishow) << c.name;
    }
}

} // namespace
