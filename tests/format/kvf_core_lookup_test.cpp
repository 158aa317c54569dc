// Finding and opening a file through the core: statuses, the name left
// behind, and no descriptor left open by a refusal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "reader/lookup.h"
#include "kvf_builder.h"
#include "run_program.h"

TEST(CoreLookup, FindsTheFirstTrialNameOrCutsTheNameAtItsFirstDot) {
    const std::string folder = make_temp_dir();
    write_bytes(folder + "/pic.hyq", std::vector<uint8_t>(123, 1));
    std::string name = folder + "/pic.abc";
    uint64_t size = 0;
    EXPECT_EQ(kvf_find_file(name, size).status, kvf_ok);
    EXPECT_EQ(name, folder + "/pic.hyq");
    EXPECT_EQ(size, 123u);
    // The folder's name holds no '.': the cut falls in the file name.
    name = folder + "/other.x";
    EXPECT_EQ(kvf_find_file(name, size).status, kvf_not_found);
    EXPECT_EQ(name, folder + "/other");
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
    const Case cases[] = {
        {folder, kvf_not_a_file, 0},
        {fifo, kvf_not_a_file, 0}, // a FIFO without a writer: the open must not block
        {"/dev/null", kvf_not_a_file, 0},
        {folder + "/missing", kvf_open_failed, ENOENT},
        {file + "/below", kvf_open_failed, ENOTDIR},
    };
    const int before = open_descriptor_count();
    for (const Case& c : cases) {
        int fd = 123;
        const KvfResult result = kvf_open_file(c.name, fd);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.system_error, c.system_error) << c.name;
        EXPECT_EQ(fd, -1) << c.name;
        EXPECT_EQ(open_descriptor_count(), before) << c.name;
    }
    int fd = -1;
    ASSERT_EQ(kvf_open_file(file, fd).status, kvf_ok);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(open_descriptor_count(), before + 1);
    close(fd);
    remove_tree(folder);
}
