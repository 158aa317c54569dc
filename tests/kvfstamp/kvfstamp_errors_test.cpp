// kvfstamp's failures: each error row's exact line and status with no PNG
// left behind and an existing one untouched; usage errors; several files;
// names taken twice; standard output that cannot be written; file modes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "kvfstamp_run.h"
#include "run_program.h"
#include "stamp_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 2 x 2 stamp of 24-bit pixels, first pixel top left, given without pixel values. The tests that
// use it compare statuses, file names, sizes or whole files, not colours. Its width of 2 also
// tells its PNG from those of the 1 x 1 stamps used beside it.
KvfFixture good_stamp() { return stamp_fixture(24, 0x20, 2, 2, {}); }

// Each test gets a temporary folder of its own, removed afterwards, so exact folder listings and
// checks for absent files are not upset by another test's output.
class KvfstampErrors : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }

    // The folder becomes the program's working directory, not the test's. Arguments and expected
    // messages can therefore use bare names such as "case.kvf", while the test itself reaches the
    // same files through path().
    RunResult run(const std::vector<std::string>& arguments) {
        RunOptions options;
        options.working_directory = folder;
        return run_program(KVFSTAMP_PATH, arguments, options);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

// The file is a function rather than ready bytes, so it is built inside the test's loop, after
// SCOPED_TRACE has named the case. A check that fails while building, as in "stamp running past
// the end", is then reported under the right name.
struct ErrorCase {
    std::string name;
    std::function<Bytes()> file;
    std::string message; // after "kvfstamp: case.kvf: "
};

// Each entry spoils one property of an otherwise usable file, so that the expected message can
// only come from that property. A new case should keep to this, or an earlier check may answer
// first.
std::vector<ErrorCase> error_cases() {
    std::vector<ErrorCase> cases;
    cases.push_back({"plain file", [] { return build_kvf(KvfFixture{}); },
                     "not an extended KVF file (no version 2.0 footer)"});
    // Twenty bytes are fewer than the 26 a footer takes, so a read position counted back from the
    // end would fall before the start of the file. The answer must be the same as for a file that
    // simply has no footer.
    cases.push_back({"shorter than a footer", [] { return Bytes(20, 0); },
                     "not an extended KVF file (no version 2.0 footer)"});
    cases.push_back({"no extension area",
                     [] {
                         KvfFixture f = good_stamp();
                         // Offset 0 means that there is no extension area. It is not taken as a
                         // position, hence a different message from an offset that is too large.
                         f.extension_offset = 0;
                         return build_kvf(f);
                     },
                     "no extension area"});
    cases.push_back({"extension area past the end",
                     [] {
                         KvfFixture f = good_stamp();
                         // 0x12345 is 74565, well past the end of this small file. The message
                         // pads the offset to eight hexadecimal digits.
                         f.extension_offset = 0x12345;
                         return build_kvf(f);
                     },
                     "the extension area at offset 0x00012345 runs past the end of the file"});
    cases.push_back({"no postage stamp",
                     [] {
                         KvfFixture f = good_stamp();
                         f.postage_stamp_offset = 0;
                         return build_kvf(f);
                     },
                     "no postage stamp"});
    cases.push_back({"postage stamp offset with bit 31 set",
                     [] {
                         KvfFixture f = good_stamp();
                         // As a signed 32-bit number this offset would be negative and could pass
                         // a plain "beyond the end" test. The expected message shows it handled
                         // and printed as a large unsigned value.
                         f.postage_stamp_offset = 0x80000010u;
                         return build_kvf(f);
                     },
                     "the postage stamp at offset 0x80000010 lies past the end of the file"});
    // Width and height are each set to 0 in turn with the other left positive, so a check of only
    // one of them would fail here.
    cases.push_back({"stamp of width 0", [] { return build_kvf(stamp_fixture(24, 0, 0, 3, {})); },
                     "the postage stamp is empty (0 x 3)"});
    cases.push_back({"stamp of height 0", [] { return build_kvf(stamp_fixture(24, 0, 5, 0, {})); },
                     "the postage stamp is empty (5 x 0)"});
    // The stamp's size bytes sit in the image ID, 18 bytes in: 100 x 50
    // grey pixels from offset 20, of which the file holds whole rows only
    // up to its end.
    cases.push_back({"stamp running past the end",
                     [] {
                         KvfFixture f = stamp_fixture(8, 0, 1, 1, {7});
                         f.image_id = {100, 50};
                         f.postage_stamp_offset = 18;
                         const Bytes bytes = build_kvf(f);
                         // Confirms the premise of the expected message: the file must be 520 to
                         // 619 bytes long for the division to give 5. If the builder's layout
                         // changes, this line fails and points at the fixture rather than at the
                         // program.
                         EXPECT_EQ((bytes.size() - 20) / 100, 5u);
                         return bytes;
                     },
                     "the postage stamp runs past the end of the file (5 of 50 rows complete)"});
    cases.push_back({"unsupported depth", [] { return build_kvf(stamp_fixture(12, 0, 2, 2, {})); },
                     "unsupported pixel depth 12"});
    cases.push_back({"colour-mapped, unsupported entry size",
                     [] {
                         KvfFixture f = stamp_fixture(8, 0, 2, 2, {});
                         // Depth 8 is supported, so turning the grey stamp into a colour-mapped
                         // one leaves the entry size as the only thing to refuse.
                         f.header.image_type = 1;
                         f.header.color_map_length = 2;
                         f.header.color_map_entry_size = 8;
                         return build_kvf(f);
                     },
                     "unsupported colour map entry size 8"});
    cases.push_back({"colour map past the end",
                     [] {
                         KvfFixture f = stamp_fixture(8, 0, 2, 2, {});
                         f.header.image_type = 1;
                         // A thousand entries of 3 bytes need 3000 bytes, but the map is given
                         // none, and what follows in the file is far shorter. The map would start
                         // after the 18-byte header and the 3-byte image ID, at 21, which is the
                         // 0x15 in the message.
                         f.header.color_map_length = 1000;
                         f.header.color_map_entry_size = 24;
                         f.image_id = {1, 2, 3};
                         f.color_map = Bytes();
                         return build_kvf(f);
                     },
                     "the colour map at offset 0x00000015 runs past the end of the file"});
    return cases;
}

TEST_F(KvfstampErrors, EachProblemPrintsOneLineExitsOneAndLeavesNoPng) {
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.name);
        write_bytes(path("case.kvf"), c.file());
        // All the cases share one file name. Removing the PNG keeps a case that wrongly produced
        // one from making the later cases fail as well.
        unlink(path("case-stamp.png").c_str());
        const std::string line = "kvfstamp: case.kvf: " + c.message + "\n";

        RunResult result = run({"case.kvf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(file_exists(path("case-stamp.png")));

        // An existing output is left as it was.
        write_bytes(path("old.png"), {'o', 'l', 'd'});
        // The same input again, now with its output aimed at a file that exists. The program must
        // find the problem before it replaces anything, and the message must still name the input,
        // not the output.
        result = run({"-o", "old.png", "case.kvf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line);
        EXPECT_EQ(read_bytes(path("old.png")), (Bytes{'o', 'l', 'd'}));

        // The folder holds nothing but the two files: no temporary file.
        EXPECT_EQ(folder_listing(folder), "case.kvf\nold.png\n");
    }
}

TEST_F(KvfstampErrors, FilesThatCannotBeFoundOrReadAreNamed) {
    // Only the name with the extension exists, and it is a directory. The argument "folder" is
    // therefore found as folder.kvf, and the message gives the name that was found rather than the
    // one typed.
    mkdir(path("folder.kvf").c_str(), 0755);
    RunResult result = run({"missing.abc", "folder"});
    // One run reports both files, so the first failure does not end the run, and several failures
    // still give status 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kvfstamp: missing.abc: no such file (also tried the .kvf, .ozl, .pmr, .hyq and .zeb "
              "names)\n"
              "kvfstamp: folder.kvf: not a regular file\n");
}

TEST_F(KvfstampErrors, AFileWithoutReadPermissionIsNamedWhenRunUnprivileged) {
    // Permissions do not stop the superuser from reading: as root the
    // program runs as an unprivileged user instead (nobody), in a folder
    // that can take its output, so that the FILE's refusal is the one named.
    write_kvf(path("locked.kvf"), good_stamp());
    // The mode is cleared only after the file has been written. Removing the file later depends on
    // the folder's permissions, not on its own.
    chmod(path("locked.kvf").c_str(), 0);
    // The options are filled in here instead of through run(), because the user may have to be set
    // as well as the folder.
    RunOptions options;
    options.working_directory = folder;
    // The effective user is tested because it is the one that decides whether permission checks
    // apply.
    if (geteuid() == 0) {
        chmod(folder.c_str(), 0777);
        options.user = 65534;
    }
    const RunResult result = run_program(KVFSTAMP_PATH, {"locked.kvf"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kvfstamp: locked.kvf: cannot open: Permission denied\n");
}

TEST_F(KvfstampErrors, APngThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    write_kvf(path("a.kvf"), good_stamp());
    // Here the message names the output, not a.kvf, since the input is good and the missing folder
    // belongs to the PNG's path.
    RunResult result = run({"-o", "no/such/folder/a.png", "a.kvf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kvfstamp: no/such/folder/a.png: cannot write the PNG: No such file or directory\n");
    // A folder in the way of the output is refused; no temporary is left.
    mkdir(path("a-stamp.png").c_str(), 0755);
    result = run({"a.kvf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kvfstamp: a-stamp.png: cannot write the PNG: Is a directory\n");
    // The exact listing covers both failed runs, the first of which had its own output path. The
    // order follows the bytes of the names: '-' (0x2D) comes before '.' (0x2E).
    EXPECT_EQ(folder_listing(folder), "a-stamp.png\na.kvf\n");
}

TEST_F(KvfstampErrors, UsageErrorsExitTwoAndWriteNothing) {
    // Both inputs are good, so a program that began work before it had checked its whole command
    // line would leave a PNG behind.
    write_kvf(path("a.kvf"), good_stamp());
    write_kvf(path("b.kvf"), good_stamp());
    // Usage errors give status 2, against 1 for files that fail. The rows cover a missing FILE,
    // options that exclude each other, unknown short and long options, an argument too many or too
    // few, and an empty output name.
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{}, "no FILE given"},
        {{"-o", "x.png", "a.kvf", "b.kvf"}, "-o takes one FILE only"},
        {{"-o", "x.png", "-d", ".", "a.kvf"}, "-o and -d cannot be used together"},
        {{"-x", "a.kvf"}, "unknown option '-x'"},
        {{"--stamp", "a.kvf"}, "unknown option '--stamp'"},
        {{"--from-image=yes", "a.kvf"}, "option '--from-image=yes' takes no argument"},
        {{"a.kvf", "-d"}, "option '-d' needs an argument"},
        {{"-o", "", "a.kvf"}, "-o needs a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        // Every usage line ends in the same hint, so the table holds only the part that differs.
        EXPECT_EQ(result.err, "kvfstamp: " + c.line + "; try 'kvfstamp --help'\n");
        // The two names a wrongly continued run could give to a.kvf's output: the derived one, and
        // the one the -o rows ask for.
        EXPECT_FALSE(file_exists(path("a-stamp.png")));
        EXPECT_FALSE(file_exists(path("x.png")));
    }
}

TEST_F(KvfstampErrors, HelpAndVersionGoToStandardOutput) {
    // Help that was asked for is a success: status 0, with nothing on standard error. A change to
    // the help text needs the same change in the expected file.
    RunResult result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The whole text, as the expected file holds it.
    EXPECT_EQ(result.out, read_text_file(std::string(STAMP_EXPECTED_DIR) + "/kvfstamp-help.txt"));
    result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    // The version is compared literally, so this line has to change together with the program's
    // version.
    EXPECT_EQ(result.out, "kvfstamp (kvftools) 1.1\n");
}

TEST_F(KvfstampErrors, WithSeveralFilesTheOthersAreStillWritten) {
    write_kvf(path("one.kvf"), good_stamp());
    write_kvf(path("bad.kvf"), KvfFixture{});
    write_kvf(path("three.kvf"), good_stamp());
    // The bad file stands between two good ones, which shows that files before and after it are
    // both written. "three" also has to be found as three.kvf. One failure is enough to make the
    // status 1.
    const RunResult result = run({"one.kvf", "bad.kvf", "three"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kvfstamp: bad.kvf: not an extended KVF file (no version 2.0 footer)\n");
    EXPECT_TRUE(decode_png_file(path("one-stamp.png")).ok);
    EXPECT_TRUE(decode_png_file(path("three-stamp.png")).ok);
    EXPECT_FALSE(file_exists(path("bad-stamp.png")));
}

TEST_F(KvfstampErrors, AnOutputNameTakenEarlierInTheRunFails) {
    write_kvf(path("photo.kvf"), good_stamp());
    // This stamp and the one in sub are 1 x 1, while photo.kvf's is 2 x 2, so the width of a PNG
    // tells which input it came from.
    write_kvf(path("photo.ozl"), stamp_fixture(8, 0, 1, 1, {9}));
    mkdir(path("sub").c_str(), 0755);
    write_kvf(path("sub/photo.kvf"), stamp_fixture(8, 0, 1, 1, {9}));

    // photo.ozl loses its extension and gives the same output name as photo.kvf. The third
    // argument gives the name spelt differently, "./photo-stamp.png", which is still the same
    // file, so comparing the names as text would not be enough.
    RunResult result = run({"photo.kvf", "photo.ozl", "./photo.kvf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err,
        "kvfstamp: photo.ozl: photo-stamp.png was already written in this run, for photo.kvf\n"
        "kvfstamp: ./photo.kvf: ./photo-stamp.png was already written in this run, for photo.kvf\n");
    EXPECT_EQ(decode_png_file(path("photo-stamp.png")).width, 2u); // the first one's

    mkdir(path("out").c_str(), 0755);
    // With -d the input's own folder is dropped from the output name, so files from different
    // folders can collide. The order is the reverse of the first run's: sub/photo.kvf comes first
    // and keeps the name, hence width 1 below.
    result = run({"-d", "out", "sub/photo.kvf", "photo.kvf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kvfstamp: photo.kvf: out/photo-stamp.png was already written in this run, for "
              "sub/photo.kvf\n");
    EXPECT_EQ(decode_png_file(path("out/photo-stamp.png")).width, 1u);
}

TEST_F(KvfstampErrors, TheOutputMayNotBeTheFileItself) {
    write_kvf(path("a.kvf"), good_stamp());
    const Bytes before = read_bytes(path("a.kvf"));
    // "a" is found as a.kvf, so the clash shows only after the lookup and not by comparing the two
    // arguments. The refusal has to come before the output is opened or replaced, which the
    // unchanged bytes confirm.
    const RunResult result = run({"-o", "a.kvf", "a"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kvfstamp: a.kvf: the output a.kvf is the file itself\n");
    EXPECT_EQ(read_bytes(path("a.kvf")), before);
}

TEST_F(KvfstampErrors, StandardOutputThatCannotBeWrittenIsAnError) {
    write_kvf(path("a.kvf"), good_stamp());
    // The part common to both failures. The system's text for the error follows it, and "standard
    // output" stands where a file name would be.
    const char line[] = "kvfstamp: standard output: cannot write the PNG: ";
    // Writing to a pipe without a reader normally ends a process by SIGPIPE. Status 1 and a
    // message mean that the program receives the error from the write and reports it.
    SpawnResult result = spawn_kvfstamp({"-o", "-", "a.kvf"}, ChildOutput::closed_pipe, folder);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(line) + "Broken pipe\n");
    result = spawn_kvfstamp({"-o", "-", "a.kvf"}, ChildOutput::full_device, folder);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(line) + "No space left on device\n");
    // The same command with an output that accepts everything succeeds, so the two failures above
    // come from the output and not from a.kvf.
    result = spawn_kvfstamp({"-o", "-", "a.kvf"}, ChildOutput::null_device, folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST_F(KvfstampErrors, StandardOutputGetsTheSamePngAsAFile) {
    write_kvf(path("a.kvf"), good_stamp());
    const RunResult piped = run({"-o", "-", "a.kvf"});
    ASSERT_EQ(piped.status, 0);
    ASSERT_EQ(run({"a.kvf"}).status, 0);
    const Bytes file = read_bytes(path("a-stamp.png"));
    // The captured output is binary and may hold zero bytes, so it is copied by its iterators,
    // which keep the full length.
    EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), file);
    EXPECT_FALSE(file_exists(path("-")));
}

TEST_F(KvfstampErrors, NewOutputsGetMode0666LessTheUmaskAndReplacedOnesKeepTheirs) {
    write_kvf(path("a.kvf"), good_stamp());
    // The expected modes are 0644 for mask 022, 0640 for 027 and 0666 for 0.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        // The round before leaves a PNG of mode 0600. Were it still there, the program would keep
        // that mode and the check for a new file would fail.
        unlink(path("a-stamp.png").c_str());
        // The umask belongs to the whole process and is inherited by the program started below. It
        // stays in force for both runs and is put back after the second.
        const mode_t saved = umask(mask);
        RunResult result = run({"a.kvf"});
        ASSERT_EQ(result.status, 0);
        struct stat written;
        ASSERT_EQ(stat(path("a-stamp.png").c_str(), &written), 0);
        // The mask 07777 strips the file type from st_mode and leaves the permission bits with
        // set-user-ID, set-group-ID and sticky.
        EXPECT_EQ(written.st_mode & 07777, 0666 & ~mask) << std::oct << mask;

        // An existing file is replaced with its permission bits kept.
        write_bytes(path("a-stamp.png"), {'o', 'l', 'd'});
        // chmod ignores the umask, so the mode is exactly 0600 in each round. It differs from all
        // three modes a new file would get, so a file made afresh cannot pass for one whose mode
        // was kept.
        chmod(path("a-stamp.png").c_str(), 0600);
        result = run({"a.kvf"});
        umask(saved);
        ASSERT_EQ(result.status, 0);
        ASSERT_EQ(stat(path("a-stamp.png").c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, 0600u);
        // The old contents were three letters, so a PNG that decodes shows that the file was
        // really replaced.
        EXPECT_TRUE(decode_png_file(path("a-stamp.png")).ok);
    }
}

TEST_F(KvfstampErrors, OutputNamesReplaceTheLastExtensionOfTheFileFound) {
    mkdir(path("dir.v2").c_str(), 0755);
    // This name has no extension, but its folder has a dot. Only the part after the last slash may
    // be searched, or the output would become "dir-stamp.png".
    write_kvf(path("dir.v2/photo"), good_stamp());
    write_kvf(path("dir.v2/pic.kvf"), good_stamp());
    write_kvf(path("dir.v2/two.parts.pmr"), good_stamp());
    // A leading dot does not begin an extension; otherwise nothing would be left of the name
    // before "-stamp.png".
    write_kvf(path(".hidden"), good_stamp());
    const RunResult result = run({"dir.v2/photo", "dir.v2/pic", "dir.v2/two.parts.pmr", ".hidden"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* made : {"dir.v2/photo-stamp.png", "dir.v2/pic-stamp.png",
                             "dir.v2/two.parts-stamp.png", ".hidden-stamp.png"}) {
        EXPECT_TRUE(decode_png_file(path(made)).ok) << made;
    }
    mkdir(path("out").c_str(), 0755);
    // A folder given with a trailing slash works like one without.
    EXPECT_EQ(run({"-d", "out/", "dir.v2/pic"}).status, 0);
    EXPECT_TRUE(decode_png_file(path("out/pic-stamp.png")).ok);
}

// Runs kvfstamp in this process with standard error sent to /dev/null and
// standard output captured.
int run_in_process(std::vector<std::string> arguments) {
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and would leave earlier pointers invalid. The vector was passed by value, so argv points
    // into writable copies that live until the call returns.
    arguments.insert(arguments.begin(), "kvfstamp");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    // argv ends in a null pointer, as in a real main. It is not counted in argc, which comes from
    // the size of arguments.
    argv.push_back(nullptr);
    // Text still buffered for standard error must go out before descriptor 2 is redirected, or it
    // would end up in /dev/null.
    std::fflush(stderr);
    // Keeps the real standard error so that it can be put back. This copy and the /dev/null
    // descriptor are both closed again, so the helper itself does not change the count its caller
    // compares.
    const int saved = dup(2);
    const int null_device = open("/dev/null", O_WRONLY);
    dup2(null_device, 2);
    close(null_device);
    int status = -1;
    capture_stdout([&] { status = kvfstamp_run(static_cast<int>(arguments.size()), argv.data()); });
    dup2(saved, 2);
    close(saved);
    return status;
}

TEST_F(KvfstampErrors, InProcessRunsLeaveNothingOpenOnAnyWayOut) {
    write_kvf(path("good.kvf"), good_stamp());
    write_kvf(path("plain.kvf"), KvfFixture{});
    mkdir(path("folder.kvf").c_str(), 0755);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The program
    // has to refuse it without waiting, or the test would hang.
    ASSERT_EQ(mkfifo(path("fifo.kvf").c_str(), 0600), 0);
    // Taken after the files are set up and before the first run, so a difference later is due to a
    // run.
    const int before = open_descriptor_count();
    // These runs keep the test's own working directory, so each file is named through path(). The
    // rows end in different ways: mixed good and bad inputs, an output folder that does not exist
    // or is a file, an output that is the input or a folder, a usage error, and help.
    const std::vector<std::vector<std::string>> runs = {
        {path("good.kvf"), path("good.kvf"), path("plain.kvf"), path("folder"), path("fifo"),
         path("missing")},
        {"--from-image", "-d", path("out"), path("good.kvf"), path("plain.kvf"), path("missing")},
        {"-d", path("good.kvf"), path("good.kvf")},
        {"-o", path("good.kvf"), path("good.kvf")},
        {"-o", path("folder.kvf"), path("good.kvf")},
        {"-x"},
        {"--help"},
    };
    // One status for each row of runs, in the same order; the loop uses one index for both.
    const int statuses[] = {1, 1, 1, 1, 1, 2, 0};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(run_in_process(runs[i]), statuses[i]) << i;
        EXPECT_EQ(open_descriptor_count(), before) << i;
    }
    EXPECT_TRUE(decode_png_file(path("good-stamp.png")).ok);
}

} // namespace
