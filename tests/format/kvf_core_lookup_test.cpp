// Finding and opening a file through the core: statuses, the name left
// behind, and no descriptor left open by a refusal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/lookup.h"
#include "kvf_builder.h"
#include "run_program.h"

// Runs the name lookup and the opening of files against real files in a temporary folder. The
// first test fills that folder from a table row, asks find_by_name for a name, checks status, name
// and size, and removes the row's files before the next row starts. The second gives open_file a
// folder, a FIFO, a device and two unreachable paths, then a regular file, and compares the number
// of open descriptors after each call. The first test changes the working directory of the whole
// process, so it has to go back before the folder is removed.
TEST(CoreLookup, EachRuleFindsItsFirstTrialNameAndNamesWhatItDidNotFind) {
    struct Case {
        LookupRule rule;
        std::vector<std::string> present; // files; a name ending in '/' is a folder
        std::string asked;
        KvfStatus status;
        std::string name; // found, or as a message names it
    };
    const LookupRule classic = lookup_classic, own = lookup_file_name;
    const Case cases[] = {
        {classic, {"pic.hyq"}, "pic.abc", KVF_OK, "pic.hyq"},
        {classic, {}, "other.x", KVF_NOT_FOUND, "other"},
        // The classic rule replaces from the first '.' of the whole name,
        // folders included.
        {classic, {"photos.2020/", "photos.ozl"}, "photos.2020/holiday.kvf", KVF_OK, "photos.ozl"},
        {classic, {"sub/", ".ozl"}, "./sub/missing.kvf", KVF_OK, ".ozl"},
        // Only the file's own name changes under the other rule.
        {own,
         {"photos.2020/", "photos.ozl"},
         "photos.2020/holiday.kvf",
         KVF_NOT_FOUND,
         "photos.2020/holiday.kvf"},
        {own,
         {"photos.2020/", "photos.2020/holiday.ozl"},
         "photos.2020/holiday.kvf",
         KVF_OK,
         "photos.2020/holiday.ozl"},
        {own, {"sub/", ".ozl"}, "./sub/missing.kvf", KVF_NOT_FOUND, "./sub/missing.kvf"},
        {own, {"sub/", "sub/missing.ozl"}, "./sub/missing.kvf", KVF_OK, "./sub/missing.ozl"},
        {own, {"pic.kvf", "pic.ozl"}, "pic", KVF_OK, "pic.kvf"},
        {own, {"pic.ozl", "pic.zeb"}, "pic", KVF_OK, "pic.ozl"},
        {own, {"pic.abc.kvf", "pic.zeb"}, "pic.abc", KVF_OK, "pic.abc.kvf"},
        {own, {"pic.hyq"}, "pic.a.b", KVF_OK, "pic.hyq"},
        // A leading '.' is the name's own, not an extension.
        {own, {".hidden.ozl"}, ".hidden", KVF_OK, ".hidden.ozl"},
        {own, {".ozl"}, ".hidden", KVF_NOT_FOUND, ".hidden"},
        {own, {"d.x/", "d.x/.b.zeb"}, "d.x/.b.c", KVF_OK, "d.x/.b.zeb"},
    };
    const std::string folder = make_temp_dir();
    // The rows hold relative names, so the lookup has to run inside the folder; an absolute prefix
    // would become part of the name that the classic rule rewrites. With a null buffer getcwd
    // allocates the string, which is why it is freed below.
    char* here = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE((c.rule == classic ? "classic: " : "file name: ") + c.asked);
        for (const std::string& present : c.present) {
            // Entries are made in the order listed, so a folder must stand before the files inside
            // it.
            if (present.back() == '/') {
                ASSERT_EQ(mkdir(present.c_str(), 0700), 0);
            } else {
                write_bytes(present, std::vector<uint8_t>(7, 1));
            }
        }
        // The name goes in as asked and comes out changed, so each row needs a fresh copy. The
        // size starts at 0 and must still be 0 after a failed lookup, while a found file gives the
        // 7 bytes written above.
        std::string name = c.asked;
        uint64_t size = 0;
        EXPECT_EQ(find_by_name(c.rule, name, size).status, c.status);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(size, c.status == KVF_OK ? 7u : 0u);
        // Going backwards empties a folder before its own turn comes, since remove fails on a
        // folder that still holds files. A leftover would also be a candidate for the next row's
        // lookup.
        for (auto present = c.present.rbegin(); present != c.present.rend(); ++present) {
            ASSERT_EQ(::remove(present->c_str()), 0) << *present;
        }
    }
    EXPECT_EQ(chdir(here), 0);
    free(here);
    remove_tree(folder);
}

TEST(CoreLookup, OpenGivesARegularFileAndRefusesEverythingElseWithoutLeavingItOpen) {
    const std::string folder = make_temp_dir();
    const std::string file = folder + "/file.kvf";
    write_bytes(file, build_kvf(KvfFixture{}));
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string name;
        KvfStatus status;
        int system_error;
    };
    // The first three open without a system error and are refused for their type, so system_error
    // stays 0. The last two carry the error of the open itself: ENOENT for a missing entry,
    // ENOTDIR for a path that goes through a regular file.
    const Case cases[] = {
        {folder, KVF_NOT_A_FILE, 0},
        {fifo, KVF_NOT_A_FILE, 0}, // a FIFO without a writer: the open must not block
        {"/dev/null", KVF_NOT_A_FILE, 0},
        {folder + "/missing", KVF_OPEN_FAILED, ENOENT},
        {file + "/below", KVF_OPEN_FAILED, ENOTDIR},
    };
    const int before = open_descriptor_count();
    for (const Case& c : cases) {
        // A value that is neither a result nor -1, so the check below shows that a refusal
        // overwrites it.
        int fd = 123;
        const ReadResult result = open_file(c.name, fd);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.system_error, c.system_error) << c.name;
        EXPECT_EQ(fd, -1) << c.name;
        EXPECT_EQ(open_descriptor_count(), before) << c.name;
    }
    int fd = -1;
    ASSERT_EQ(open_file(file, fd).status, KVF_OK);
    // The descriptor must not pass to a program started later, and reads on it must block as
    // usual, even though the FIFO row needs an open that does not wait.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(open_descriptor_count(), before + 1);
    close(fd);
    remove_tree(folder);
}
