// What the writer refuses, and what a failed write leaves: the status,
// the field or errno that names the cause, and nothing at the path.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "failing_allocator.h"
#include "run_program.h"
#include "writer_support.h"

namespace {

// Drives the writer through its C interface and checks calls it refuses, writes that fail and
// allocations that fail. Calls go in the order the writer needs: create, one output, the image, an
// optional colour map, the rows, finish, close. Small cases use write_to_memory, while
// write_picture feeds a larger image to a writer whose output the test has already chosen. The
// cause is then read from a KvfWriterFailure, and where a file is expected it is read back or
// compared. Refused arguments leave a writer usable; a failed write spoils it.
KvfWriteImage rgb_image(uint32_t width, uint32_t height) {
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.image_type = 10;
    image.pixel_depth = 24;
    image.width = width;
    image.height = height;
    return image;
}

// Returns a std::string so that EXPECT_EQ compares the text and not two pointers, and a mismatch
// prints the field's name instead of its number.
std::string field_of(const KvfWriterFailure& failure) {
    return kvf_writer_field_name(static_cast<KvfWriterField>(failure.field));
}

// Each case starts from a 2 x 2, 24-bit image and breaks one rule, so the reported field can only
// come from that change.
TEST(WriterRefusals, HeaderFieldsOutsideTheFormatNameTheField) {
    struct Case {
        const char* field;
        std::function<void(KvfWriteImage&)> change;
    };
    // 65536 is one more than 16 bits can hold, and a width of 0 is refused as well. In the type 3
    // and type 1 cases the type itself is fine, so the blame must fall on the depth. The last case
    // joins two flags that are each accepted alone: a plain file has no place for a stamp.
    const Case cases[] = {
        {"width", [](KvfWriteImage& i) { i.width = 65536; }},
        {"width", [](KvfWriteImage& i) { i.width = 0; }},
        {"height", [](KvfWriteImage& i) { i.height = 65536; }},
        {"image_type", [](KvfWriteImage& i) { i.image_type = 4; }},
        {"image_type", [](KvfWriteImage& i) { i.image_type = 32; }},
        {"pixel_depth", [](KvfWriteImage& i) { i.pixel_depth = 8; }},
        {"pixel_depth", [](KvfWriteImage& i) { i.image_type = 3, i.pixel_depth = 24; }},
        {"pixel_depth", [](KvfWriteImage& i) { i.image_type = 1, i.pixel_depth = 24; }},
        {"attribute_bits", [](KvfWriteImage& i) { i.attribute_bits = 16; }},
        {"first_pixel", [](KvfWriteImage& i) { i.first_pixel = 4; }},
        {"origin", [](KvfWriteImage& i) { i.y_origin = 65536; }},
        {"flags", [](KvfWriteImage& i) { i.flags = 0x100; }},
        {"flags", [](KvfWriteImage& i) { i.flags = KVF_WRITE_PLAIN | KVF_WRITE_STAMP; }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one case's change does not leak into the next.
        KvfWriteImage image = rgb_image(2, 2);
        c.change(image);
        Bytes file;
        KvfWriterFailure failure{};
        // 12 bytes are the 2 x 2 x 3 that the unchanged image needs, so a short buffer is not what
        // gets refused.
        EXPECT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB, Bytes(12), file, &failure),
                  KVF_INVALID_ARGUMENT)
            << c.field;
        EXPECT_EQ(field_of(failure), c.field);
        // The refusal must come before any output, header included.
        EXPECT_TRUE(file.empty());
    }
}

TEST(WriterRefusals, ATextTooLongForItsFieldIsRefusedNeverCut) {
    struct Case {
        const char* field;
        uint32_t index;
        std::function<void(KvfExtensionArea&)> fill;
    };
    // Each fill is one byte over the limit: 41 where 40 fit, 81 where 80 fit.
    const Case cases[] = {
        {"author_name", 0, [](KvfExtensionArea& e) { std::memset(e.author_name, 'a', 41); }},
        {"author_comments", 2,
         [](KvfExtensionArea& e) { std::memset(e.author_comments[2], 'c', 81); }},
        {"job_name", 0, [](KvfExtensionArea& e) { std::memset(e.job_name, 'j', 41); }},
        {"software_id", 0, [](KvfExtensionArea& e) { std::memset(e.software_id, 's', 41); }},
    };
    for (const Case& c : cases) {
        WriteRecords records;
        records.with_extension = true;
        c.fill(records.extension);
        Bytes file;
        KvfWriterFailure failure{};
        EXPECT_EQ(write_to_memory(rgb_image(1, 1), records, KVF_PIXELS_RGB, Bytes(3), file,
                                  &failure),
                  KVF_INVALID_ARGUMENT);
        EXPECT_EQ(field_of(failure), c.field);
        EXPECT_EQ(failure.index, c.index);
    }
    // 40 and 80 bytes before the zero are allowed.
    WriteRecords records;
    // The longest texts that fit. The byte after them has to be zero already, since memset writes
    // only the 40 or 80 characters.
    records.with_extension = true;
    std::memset(records.extension.author_name, 'a', 40);
    std::memset(records.extension.author_comments[3], 'c', 80);
    Bytes file;
    ASSERT_EQ(write_to_memory(rgb_image(1, 1), records, KVF_PIXELS_RGB, Bytes(3), file), KVF_OK);
    ReadBack back(file);
    EXPECT_EQ(std::string(kvf_extension(back.reader)->author_name), std::string(40, 'a'));
}

// One writer lives through the whole first part: after each refused call the next correct call
// must still work, so the order of the steps matters.
TEST(WriterRefusals, ColourMapsPixelsAndSizesTheFileCannotHold) {
    KvfWriter* writer = nullptr;
    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    Bytes file;
    // Out of order: the image before the output.
    KvfWriteImage image = rgb_image(2, 2);
    EXPECT_EQ(kvf_writer_set_image(writer, &image), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(field_of(kvf_writer_last_failure(writer)), "order");
    ASSERT_EQ(kvf_writer_to_callback(writer, append_to_bytes, &file), KVF_OK);
    // Colour-mapped with 16-bit indices: a row of the 2 x 2 image is 4 bytes, the whole image 8.
    image.image_type = 9;
    image.pixel_depth = 16;
    ASSERT_EQ(kvf_writer_set_image(writer, &image), KVF_OK);
    // Larger than any map tried below, so the entry buffer's size is never the reason for a
    // refusal.
    const Bytes entries(65536 * 4);
    // A map past index 65535, a length the header cannot hold, an entry
    // size the format does not know.
    EXPECT_EQ(kvf_writer_set_color_map(writer, 65000, 537, 24, KVF_PIXELS_RGB, entries.data(),
                                       entries.size()),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(field_of(kvf_writer_last_failure(writer)), "color_map");
    EXPECT_EQ(kvf_writer_set_color_map(writer, 0, 65536, 24, KVF_PIXELS_RGB, entries.data(),
                                       entries.size()),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_writer_set_color_map(writer, 0, 4, 8, KVF_PIXELS_RGB, entries.data(),
                                       entries.size()),
              KVF_INVALID_ARGUMENT);
    // A colour-mapped image without a map, and with colours for indices.
    const uint8_t indices[8] = {};
    // The 8 bytes are right for two rows; only the map is missing at this point.
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_STORED, indices, sizeof indices, 2),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(field_of(kvf_writer_last_failure(writer)), "color_map");
    // The last index is 65000 + 536 - 1 = 65535, the highest allowed. The 537 entries refused
    // above would have ended at 65536.
    ASSERT_EQ(kvf_writer_set_color_map(writer, 65000, 536, 24, KVF_PIXELS_RGB, entries.data(),
                                       entries.size()),
              KVF_OK);
    // 16 bytes are exactly 2 x 2 RGBA pixels, so the size is right and only the format is wrong.
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_RGBA, entries.data(), 16, 2),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(field_of(kvf_writer_last_failure(writer)), "pixels");
    // Too few bytes for the rows, more rows than the image, finishing early.
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_STORED, indices, 7, 2), KVF_INVALID_ARGUMENT);
    // One row needs 4 bytes and 8 are offered: a buffer longer than the rows is accepted.
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_STORED, indices, 8, 1), KVF_OK);
    // One row is left and two are offered. The call is refused whole, without taking the row that
    // would fit; otherwise the single row written below would be one too many.
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_STORED, indices, 8, 2), KVF_INVALID_ARGUMENT);
    // Finishing with a row missing is a refused argument, not a failed write, so the writer can
    // still take the row and finish.
    EXPECT_EQ(kvf_writer_finish(writer), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(field_of(kvf_writer_last_failure(writer)), "pixels");
    // The indices are all 0, below the map's first index 65000, yet the rows are accepted and the
    // verdict is valid: neither step checks indices against the map.
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_STORED, indices, 4, 1), KVF_OK);
    EXPECT_EQ(kvf_writer_finish(writer), KVF_OK);
    kvf_writer_close(writer);
    ReadBack back(file);
    EXPECT_EQ(kvf_verdict(back.reader), KVF_VERDICT_VALID);

    // Grey from colours is the caller's to convert.
    KvfWriteImage grey = rgb_image(1, 1);
    grey.image_type = 3;
    grey.pixel_depth = 8;
    KvfWriterFailure failure{};
    EXPECT_EQ(write_to_memory(grey, WriteRecords{}, KVF_PIXELS_RGB, Bytes(3), file, &failure),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(field_of(failure), "pixels");

    // Past 4 GiB: refused at the first row, before any byte is written.
    KvfWriteImage huge = rgb_image(65535, 65535);
    // Type 2 stores its pixels unpacked, so the size is known in advance: 65535 x 65535 x 4 is
    // about 17.2 billion bytes, against a limit near 4.3 billion.
    huge.image_type = 2;
    huge.pixel_depth = 32;
    // `file` still holds the earlier picture, and the last check needs it to start empty.
    file.clear();
    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    ASSERT_EQ(kvf_writer_to_callback(writer, append_to_bytes, &file), KVF_OK);
    ASSERT_EQ(kvf_writer_set_image(writer, &huge), KVF_OK);
    // One row is enough, because the refusal comes before the remaining rows are needed.
    const Bytes row(65535 * 4);
    EXPECT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_RGBA, row.data(), row.size(), 1),
              KVF_LIMIT_EXCEEDED);
    EXPECT_EQ(field_of(kvf_writer_last_failure(writer)), "file_size");
    kvf_writer_close(writer);
    EXPECT_TRUE(file.empty());
}

// Writes a 300 x 200 bottom-up picture to `writer`, already given its
// output; the first failing status.
KvfStatus write_picture(KvfWriter* writer, uint32_t flags = KVF_WRITE_STAMP) {
    // Type 10 packs runs, but the rows made below have none, so the output stays near the full 300
    // x 200 x 3 = 180000 bytes. The tests with a 5000-byte budget and a 10000-byte file limit
    // depend on that.
    KvfWriteImage image = rgb_image(300, 200);
    image.flags = flags;
    KvfStatus status = kvf_writer_set_image(writer, &image);
    Bytes rows(300 * 200 * 3);
    // Bytes three apart differ by 4 or 5, so neighbouring pixels are never equal and no run forms.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 / 5);
    // Each step runs only if the one before succeeded. The writer is left open, so the caller can
    // read the failure before closing it.
    if (status == KVF_OK) status = kvf_writer_write_rows(writer, KVF_PIXELS_RGB, rows.data(), rows.size(), 200);
    if (status == KVF_OK) status = kvf_writer_finish(writer);
    return status;
}

TEST(WriterOutput, AFullDeviceNamesItsErrno) {
    // On Linux this device opens normally and fails each write with ENOSPC, so the error appears
    // only once the writer sends data.
    std::vector<std::string> devices = {"/dev/full"};
    const std::string folder = make_temp_dir();
    // A full device of our own, in the test's folder, when we may make one.
    const std::string own = folder + "/full";
    // Making a device node needs privileges, and mknod can fail even for root, for example in a
    // container; the test then uses /dev/full alone.
    if (geteuid() == 0 && mknod(own.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        devices.push_back(own);
    }
    for (const std::string& device : devices) {
        const int descriptor = open(device.c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0) << device;
        KvfWriter* writer = nullptr;
        ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
        ASSERT_EQ(kvf_writer_to_descriptor(writer, descriptor), KVF_OK);
        EXPECT_EQ(write_picture(writer), KVF_WRITE_FAILED) << device;
        const KvfWriterFailure failure = kvf_writer_last_failure(writer);
        EXPECT_EQ(failure.system_error, ENOSPC);
        EXPECT_EQ(field_of(failure), "output");
        // Offset 0: the device took no byte before the failure.
        EXPECT_EQ(failure.offset, 0u);
        // A spoiled writer gives the same failure again.
        EXPECT_EQ(kvf_writer_finish(writer), KVF_WRITE_FAILED);
        kvf_writer_close(writer);
        // The test opened the descriptor, so it closes it, after the writer that uses it is gone.
        close(descriptor);
    }
    remove_tree(folder);
}

// A descriptor is written in order from where it stands: a pipe will do.
TEST(WriterOutput, APipeGetsTheWholeFileInOrder) {
    // A pipe cannot seek, so a writer that went back to fill in an offset would fail here. Nothing
    // reads until the writer is done, so the file has to fit in the pipe's buffer or the write
    // would block forever.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    KvfWriter* writer = nullptr;
    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    ASSERT_EQ(kvf_writer_to_descriptor(writer, ends[1]), KVF_OK);
    KvfWriteImage image = rgb_image(8, 8);
    // The stamp and the scan-line table are both found through offsets, which must come out right
    // in a single forward pass.
    image.flags = KVF_WRITE_STAMP | KVF_WRITE_SCAN_LINE_TABLE;
    ASSERT_EQ(kvf_writer_set_image(writer, &image), KVF_OK);
    Bytes rows(8 * 8 * 3);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i / 5);
    ASSERT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_RGB, rows.data(), rows.size(), 8), KVF_OK);
    ASSERT_EQ(kvf_writer_finish(writer), KVF_OK);
    kvf_writer_close(writer);
    // With the write end closed, read returns 0 if nothing was written, instead of waiting
    // forever.
    close(ends[1]);
    Bytes file(4096);
    const ssize_t n = read(ends[0], file.data(), file.size());
    close(ends[0]);
    ASSERT_GT(n, 0);
    file.resize(static_cast<size_t>(n));
    ReadBack back(file);
    EXPECT_EQ(kvf_verdict(back.reader), KVF_VERDICT_VALID);
    EXPECT_EQ(back.decode(KVF_PICTURE_IMAGE, KVF_PIXELS_RGB), rows);
}

TEST(WriterOutput, TheCallersFunctionsErrnoStopsTheWriter) {
    // `left` is how many bytes the callback will still take; `calls` shows whether the writer
    // tries again after an error.
    struct Budget {
        size_t left;
        int calls = 0;
    } budget{5000};
    // Captures nothing, so it converts to the plain function pointer the C interface takes; its
    // state arrives through `context`. It returns 0 for success or an errno value.
    auto write = [](void* context, const void*, size_t length) -> int {
        Budget& b = *static_cast<Budget*>(context);
        ++b.calls;
        // A block larger than what is left is refused whole and the budget stays unchanged.
        if (length > b.left) return EPIPE;
        b.left -= length;
        return 0;
    };
    KvfWriter* writer = nullptr;
    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    ASSERT_EQ(kvf_writer_to_callback(writer, write, &budget), KVF_OK);
    // One call in all means that the first block already exceeds 5000 bytes. If the writer sent
    // smaller blocks, the count checked below would change.
    EXPECT_EQ(write_picture(writer), KVF_WRITE_FAILED);
    EXPECT_EQ(kvf_writer_last_failure(writer).system_error, EPIPE);
    EXPECT_EQ(budget.calls, 1); // the first failure ends the writing
    kvf_writer_close(writer);
}

TEST(WriterOutput, APathGetsTheFileOnlyWhenFinished) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/out.kvf";
    {
        // A known old content, to tell an untouched file from a replaced or truncated one.
        std::FILE* old = std::fopen(path.c_str(), "w");
        std::fputs("old", old);
        std::fclose(old);
    }
    // Closed before finishing: the old file stays as it was, nothing else.
    KvfWriter* writer = nullptr;
    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    ASSERT_EQ(kvf_writer_to_path(writer, path.c_str()), KVF_OK);
    KvfWriteImage image = rgb_image(4, 4);
    ASSERT_EQ(kvf_writer_set_image(writer, &image), KVF_OK);
    // All 16 pixels are given, so finishing is the only step left out. Grey is accepted for a
    // true-colour image, though colours for a grey image are not.
    ASSERT_EQ(kvf_writer_write_rows(writer, KVF_PIXELS_GREY, Bytes(16).data(), 16, 4), KVF_OK);
    kvf_writer_close(writer);
    EXPECT_EQ(read_text_file(path), "old");
    // The listing would also show a temporary file left beside the target.
    EXPECT_EQ(folder_listing(folder), "out.kvf\n");

    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    ASSERT_EQ(kvf_writer_to_path(writer, path.c_str()), KVF_OK);
    ASSERT_EQ(write_picture(writer), KVF_OK);
    kvf_writer_close(writer);
    EXPECT_EQ(folder_listing(folder), "out.kvf\n");
    KvfReader* reader = nullptr;
    ASSERT_EQ(kvf_create(nullptr, &reader), KVF_OK);
    ASSERT_EQ(kvf_open_path(reader, path.c_str()), KVF_OK);
    EXPECT_EQ(kvf_verdict(reader), KVF_VERDICT_VALID);
    kvf_close(reader);

    // A folder that does not exist: the open fails with its errno.
    ASSERT_EQ(kvf_writer_create(nullptr, &writer), KVF_OK);
    // The error comes from choosing the path, before any image is set.
    EXPECT_EQ(kvf_writer_to_path(writer, (folder + "/no/such.kvf").c_str()), KVF_OPEN_FAILED);
    EXPECT_EQ(kvf_writer_last_failure(writer).system_error, ENOENT);
    kvf_writer_close(writer);
    remove_tree(folder);
}

TEST(WriterOutput, AFileSizeLimitLeavesNothingAtThePathUnderResourceLimits) {
    const std::string folder = make_temp_dir();
    const std::string path = folder + "/big.kvf";
    // The limit and the signal setting apply to a whole process, and a lowered hard limit cannot
    // be raised again without privileges, so a child takes them on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process; when ignored, the write that passes the limit
        // fails with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {10000, 10000};
        setrlimit(RLIMIT_FSIZE, &limit);
        KvfWriter* writer = nullptr;
        // The child leaves by _exit with a code for the step that failed, so it never runs the
        // rest of the test program.
        if (kvf_writer_create(nullptr, &writer) != KVF_OK) _exit(10);
        if (kvf_writer_to_path(writer, path.c_str()) != KVF_OK) _exit(11);
        const KvfStatus status = write_picture(writer, 0);
        // Read before the close, which ends the writer's life.
        const int error = kvf_writer_last_failure(writer).system_error;
        kvf_writer_close(writer);
        _exit(status == KVF_WRITE_FAILED && error == EFBIG ? 0 : 12);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
    // Neither the target nor a partial file may remain once the child has closed its writer.
    EXPECT_EQ(folder_listing(folder), "");
    remove_tree(folder);
}

// A bottom-up picture larger than the memory allowed is spooled to an
// unlinked file in TMPDIR and comes out the same.
TEST(WriterOutput, ASpoolPastTheMemoryLimitGoesToAFileThatLeavesNoTrace) {
    const std::string folder = make_temp_dir();
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv; afterwards `old` is only
    // tested for null.
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    KvfOptions options;
    kvf_options_init(&options);
    // The rows take 180000 bytes, far over 1000, so they cannot be held in memory.
    options.limits.max_image_bytes = 1000;
    Bytes rows(300 * 200 * 3);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 / 5);
    KvfWriteImage image = rgb_image(300, 200);
    Bytes spooled, in_memory;
    ASSERT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB, rows, spooled, nullptr,
                              &options),
              KVF_OK);
    EXPECT_EQ(folder_listing(folder), "");
    ASSERT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB, rows, in_memory), KVF_OK);
    EXPECT_EQ(spooled, in_memory);
    // No folder for the spool: the failure names its errno.
    setenv("TMPDIR", (folder + "/missing").c_str(), 1);
    KvfWriterFailure failure{};
    // The small limit is passed again: without it the rows would stay in memory and the missing
    // folder would go unnoticed.
    EXPECT_EQ(write_to_memory(image, WriteRecords{}, KVF_PIXELS_RGB, rows, spooled, &failure,
                              &options),
              KVF_WRITE_FAILED);
    EXPECT_EQ(failure.system_error, ENOENT);
    // The environment is shared by later tests, so an unset variable is unset again and not left
    // empty.
    if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    remove_tree(folder);
}

// Allocation N fails for N = 1, 2, ... until none does: each run ends in
// KVF_NO_MEMORY or writes the whole file, and gives back every block.
TEST(WriterMemory, EachAllocationFailingInTurnEndsCleanly) {
    // A map, developer records, a stamp and a scan-line table together take the writer through
    // many of its allocations.
    WriteRecords records;
    records.with_map = true;
    records.map_length = 3;
    records.map = Bytes(9, 5);
    records.developer = {{1, Bytes{1}}, {2, Bytes{2, 2}}};
    KvfWriteImage image = rgb_image(40, 30);
    image.flags = KVF_WRITE_STAMP | KVF_WRITE_SCAN_LINE_TABLE;
    Bytes expected;
    ASSERT_EQ(write_to_memory(image, records, KVF_PIXELS_GREY, Bytes(1200, 3), expected), KVF_OK);
    int n = 1;
    for (;; ++n) {
        // Ends the loop if the allocator still reports a failure at N = 50.
        ASSERT_LE(n, 50) << "allocations never stop";
        FailingAllocator allocator;
        allocator.fail_at = n;
        KvfOptions options;
        kvf_options_init(&options);
        options.allocator = failing_kvf_allocator(allocator);
        Bytes file;
        const KvfStatus status =
            write_to_memory(image, records, KVF_PIXELS_GREY, Bytes(1200, 3), file, nullptr, &options);
        EXPECT_EQ(allocator.outstanding, 0) << "allocation " << n;
        // The run made fewer than N allocations, so none failed and the file must match the one
        // made without this allocator.
        if (!allocator.fired) {
            EXPECT_EQ(status, KVF_OK);
            EXPECT_EQ(file, expected);
            break;
        }
        EXPECT_EQ(status, KVF_NO_MEMORY) << "allocation " << n;
    }
    // N is the first number not reached, so more than 5 means at least 5 allocations went through
    // the allocator. Had the writer bypassed it, the loop would have ended at 1.
    EXPECT_GT(n, 5);
}

} // namespace
