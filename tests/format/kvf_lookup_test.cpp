/*
 * Checks how a typed name becomes an open picture file: a lookup that tries several extensions, an
 * open that takes regular files, and a prompt that reads the name from standard input. The lookup
 * rewrites the name passed to it, so its tests compare the name afterwards as well as the result.
 * They work in a temporary folder made the current directory, which must be left again before it
 * is deleted. The prompt tests need no folder and feed standard input through with_stdin. Messages
 * are caught with capture_stdout and compared whole.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "kvf_lookup.h"
#include "kvf_builder.h"
#include "run_program.h"

namespace {

// Each test runs in a fresh empty folder, so names are relative.
class LookupTest : public testing::Test {
protected:
    void SetUp() override {
        // With a null buffer getcwd allocates the result itself, so the text is copied into
        // previous and the block freed here.
        char* here = getcwd(nullptr, 0);
        previous = here;
        free(here);
        folder = make_temp_dir();
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        // Going back comes before the removal: a process left in a deleted folder would get a null
        // result from getcwd in the next SetUp.
        EXPECT_EQ(chdir(previous.c_str()), 0);
        remove_tree(folder);
    }
    // The 0x55 filler is what the open test later reads back.
    static void make_file(const std::string& name, size_t size) {
        write_bytes(name, std::vector<uint8_t>(size, 0x55));
    }
    std::string previous;
    std::string folder;
};

// The files to create, the name passed in, and the name that must stand in its place after the
// lookup.
struct LookupCase {
    std::vector<std::string> present;
    std::string asked;
    std::string found;
};

} // namespace

// Cases with two files pin the order of trials: the exact name beats .kvf, .kvf beats .ozl, and
// .ozl and .hyq both beat .zeb. The .kvf trial is appended to the whole name (pic.abc gives
// pic.abc.kvf), while the later ones replace the text from the first '.', so pic.a.b finds
// pic.hyq.
TEST_F(LookupTest, FindsTheFirstTrialNameThatExists) {
    const LookupCase cases[] = {
        {{"pic"}, "pic", "pic"},
        {{"pic", "pic.kvf"}, "pic", "pic"},
        {{"pic.kvf", "pic.ozl"}, "pic", "pic.kvf"},
        {{"pic.ozl", "pic.zeb"}, "pic", "pic.ozl"},
        {{"pic.pmr"}, "pic", "pic.pmr"},
        {{"pic.hyq", "pic.zeb"}, "pic", "pic.hyq"},
        {{"pic.zeb"}, "pic", "pic.zeb"},
        // A typed extension is replaced from the first '.'.
        {{"pic.abc.kvf", "pic.ozl"}, "pic.abc", "pic.abc.kvf"},
        {{"pic.zeb"}, "pic.abc", "pic.zeb"},
        {{"pic.hyq"}, "pic.a.b", "pic.hyq"},
        // The first '.' may stand in a folder part or lead the name.
        {{".pmr"}, "..\\pic", ".pmr"},
    };
    for (const LookupCase& c : cases) {
        for (const std::string& name : c.present) make_file(name, 10);
        std::string name = c.asked;
        uint64_t size = 0;
        std::string out = capture_stdout([&] { EXPECT_EQ(find_kvf_file(name, size), 0); });
        EXPECT_EQ(name, c.found) << "asked " << c.asked;
        EXPECT_EQ(out, "");
        // Without this cleanup the file pic from the first case would win the later cases that ask
        // for pic.
        for (const std::string& present : c.present) std::remove(present.c_str());
    }
}

// The two files differ in size, so a size taken from the wrong candidate would show.
TEST_F(LookupTest, GivesTheSizeOfTheNameFound) {
    make_file("pic.hyq", 3095);
    make_file("pic.zeb", 7);
    std::string name = "pic";
    uint64_t size = 0;
    ASSERT_EQ(find_kvf_file(name, size), 0);
    EXPECT_EQ(size, 3095u);
}

// Neither dir.v2/pic nor dir.v2/pic.kvf exists; the name is then cut to dir, and dir.zeb is found
// outside the folder that was asked for.
TEST_F(LookupTest, FolderNamesWithDotsTakeTheReplacementFromThere) {
    ASSERT_EQ(mkdir("dir.v2", 0755), 0);
    make_file("dir.zeb", 5);
    std::string name = "dir.v2/pic";
    uint64_t size = 0;
    ASSERT_EQ(find_kvf_file(name, size), 0);
    EXPECT_EQ(name, "dir.zeb");
}

// The caller's name stays shortened after a failure, and the message prints that shortened form:
// a.b.c becomes a, and a name that starts with a dot becomes empty.
TEST_F(LookupTest, FailureCutsTheNameAtItsFirstDotAndSaysSo) {
    const std::pair<std::string, std::string> cases[] = {
        {"pic", "pic"}, {"pic.abc", "pic"}, {"..\\pic", ""}, {"a.b.c", "a"}, {"", ""},
    };
    for (const auto& [asked, shortened] : cases) {
        std::string name = asked;
        uint64_t size = 99;
        std::string out = capture_stdout([&] { EXPECT_EQ(find_kvf_file(name, size), -1); });
        EXPECT_EQ(name, shortened);
        EXPECT_EQ(out, "Unable to open image file " + shortened + "\n");
    }
}

// The lookup accepts anything that exists under the name; telling a folder from a regular file is
// left to open_kvf_file.
TEST_F(LookupTest, AFolderPassesTheExistenceTest) {
    ASSERT_EQ(mkdir("pic.kvf", 0755), 0);
    std::string name = "pic";
    uint64_t size = 0;
    EXPECT_EQ(find_kvf_file(name, size), 0);
    EXPECT_EQ(name, "pic.kvf");
}

TEST_F(LookupTest, NamesLongerThanEightyCharactersAreHandledInFull) {
    const std::string stem(200, 'n');
    make_file(stem + ".kvf", 12);
    std::string name = stem;
    uint64_t size = 0;
    ASSERT_EQ(find_kvf_file(name, size), 0);
    EXPECT_EQ(name, stem + ".kvf");
    EXPECT_EQ(size, 12u);

    // The message must carry the 300 characters before the dot uncut, with the .x gone.
    const std::string missing = std::string(300, 'm') + ".x";
    name = missing;
    std::string out = capture_stdout([&] { EXPECT_EQ(find_kvf_file(name, size), -1); });
    EXPECT_EQ(out, "Unable to open image file " + std::string(300, 'm') + "\n");
}

// Opening a FIFO for reading normally waits for a writer, and there is none here, so a blocking
// open would hang the test instead of failing it.
TEST_F(LookupTest, OpensOnlyRegularFilesAndNeverBlocksOnAFifo) {
    make_file("plain.kvf", 4);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(mkfifo("pipe", 0644), 0);

    FileSource file;
    std::string out = capture_stdout([&] { EXPECT_EQ(open_kvf_file("plain.kvf", file), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(file.size, 4u);
    uint8_t byte = 0;
    // Offset 3 is the last byte of the four-byte file.
    EXPECT_EQ(read_at(file, 3, &byte, 1).status, KVF_OK);
    EXPECT_EQ(byte, 0x55);
    close_kvf_file(file);
    for (const char* name : {"folder", "pipe", "missing"}) {
        out = capture_stdout([&] { EXPECT_EQ(open_kvf_file(name, file), -1) << name; });
        EXPECT_EQ(out, std::string("Unable to open image file ") + name + "\n");
        // A failed open leaves the source marked as holding nothing, so there is nothing to close
        // in this loop.
        EXPECT_EQ(file.kind, source_none);
    }
}

// A carriage return goes only when it stands directly before the newline. At the limit, 4095 x's
// and "\r\n" keep the return as byte 4096 and then strip it; with "\r\r\n" the second return is
// byte 4097 and is dropped, so the first one stays.
TEST(Prompt, ReadsOneLineWithoutItsLineEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"pic\n", "pic"},
        {"pic\r\n", "pic"},
        {"pic\nrest\n", "pic"},
        {"pic", "pic"},
        {"a\rb\n", "a\rb"},
        {"pic\r", "pic\r"},
        {" spaced name \n", " spaced name "},
        {std::string(1000, 'x') + "\n", std::string(1000, 'x')},
        // At most 4096 bytes are kept; a carriage return is taken off only
        // when it was kept.
        {std::string(4096, 'x') + "\n", std::string(4096, 'x')},
        {std::string(4095, 'x') + "\r\n", std::string(4095, 'x')},
        {std::string(4096, 'x') + "\r\n", std::string(4096, 'x')},
        {std::string(4095, 'x') + "\r\r\n", std::string(4095, 'x') + "\r"},
        {std::string(10000, 'x'), std::string(4096, 'x')},
    };
    for (const auto& c : cases) {
        const std::string& input = c.first;
        const std::string& expected = c.second;
        std::string name;
        bool answered = false;
        std::string out =
            capture_stdout([&] { with_stdin(input, [&] { answered = prompt_for_name(name); }); });
        EXPECT_TRUE(answered);
        EXPECT_EQ(name, expected);
        EXPECT_EQ(out, "Enter name of file to examine: ");
    }
}

TEST(Prompt, TheRestOfALongAnswerIsDroppedUpToTheLineEnd) {
    const std::string input = std::string(4096, 'a') + std::string(100000, 'b') + "\nnext\n";
    std::string name;
    std::string after;
    capture_stdout([&] {
        with_stdin(input, [&] {
            prompt_for_name(name);
            // Reads on from the same stream while the replacement input is still in place, to show
            // where the prompt stopped: past the newline of the long line and no further.
            int c;
            while ((c = std::getc(stdin)) != EOF) after += static_cast<char>(c);
        });
    });
    EXPECT_EQ(name, std::string(4096, 'a'));
    EXPECT_EQ(after, "next\n");
}

TEST(Prompt, EmptyLineOrEndOfInputIsNoAnswer) {
    for (const std::string input : {"", "\n", "\r\n"}) {
        // Both start with values the prompt must overwrite, so an untouched name or result would
        // fail.
        std::string name = "old";
        bool answered = true;
        std::string out =
            capture_stdout([&] { with_stdin(input, [&] { answered = prompt_for_name(name); }); });
        EXPECT_FALSE(answered);
        EXPECT_EQ(name, "");
        EXPECT_EQ(out, "Enter name of file to examine: ");
    }
}
