// Whole runs of the built minishow against the emulated board: its standard
// output and the writes of its trace, compared with expected files, and the
// snapshot of what the board displays.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"
#include "trace_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Environment = std::vector<std::pair<std::string, std::string>>;

// Set MINISHOW_WRITE_EXPECTED=1 to rewrite the expected files from the
// program's output (then read every changed file before keeping it).
bool writing_expected() {
    const char* flag = std::getenv("MINISHOW_WRITE_EXPECTED");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

std::string expected_path(const std::string& name) {
    return std::string(VIEWER_EXPECTED_DIR) + "/" + name;
}

// An 8-bit stamp of the given size, in an extended file with the given
// descriptor; pixels numbered from 1 in file order.
KvfFixture grey_stamp_file(uint8_t width, uint8_t height, uint8_t descriptor = 0) {
    KvfFixture fixture = extended_fixture();
    fixture.header.image_type = 3;
    fixture.header.pixel_depth = 8;
    fixture.header.image_descriptor = descriptor;
    KvfFixtureStamp stamp{width, height, {}};
    for (int i = 0; i < width * height; ++i) stamp.pixels.push_back(static_cast<uint8_t>(i + 1));
    fixture.stamp = stamp;
    return fixture;
}

// Two rows of two 24-bit pixels, blue-green-red in the file, first row on top.
KvfFixture colour_stamp_file() {
    KvfFixture fixture = extended_fixture();
    fixture.header.image_descriptor = 0x20;
    fixture.stamp = KvfFixtureStamp{
        2, 2, {0x00, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x08, 0x10, 0x18}};
    return fixture;
}

struct EndToEndCase {
    const char* name;  // expected/<name>.out and expected/<name>.trace
    const char* model; // KALVO_SIM
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    std::function<void(const std::string& folder)> make_files;
    Environment environment;
    // Standard error: empty but where no board answered.
    std::string err = "";
};

void write_fixture(const std::string& path, const KvfFixture& fixture) { write_kvf(path, fixture); }

const EndToEndCase end_to_end_cases[] = {
    {"no_board",
     "none",
     {"stamp.kvf", "2"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/stamp.kvf", grey_stamp_file(2, 2)); },
     {},
     "minishow: no board answered at port 0x220, window segment 0xA000 (the defaults, KALVO is "
     "not set); no board is emulated (KALVO_SIM)\n"},
    {"board_elsewhere",
     "8",
     {"stamp.kvf"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/stamp.kvf", grey_stamp_file(2, 2)); },
     {{"KALVO", "P300"}},
     "minishow: no board answered at port 0x200, window segment 0xA000 (from KALVO); the "
     "emulated board is at port 0x220, window segment 0xA000: set KALVO_SIM_PORT=200 to move it "
     "there\n"},
    {"empty_answer", "8", {}, std::string("\n"), [](const std::string&) {}, {}},
    {"end_of_input", "8", {}, std::nullopt, [](const std::string&) {}, {}},
    {"prompted_name",
     "8",
     {},
     std::string("stamp\n"),
     [](const std::string& d) { write_fixture(d + "/stamp.kvf", grey_stamp_file(2, 1)); },
     {}},
    {"not_found", "8", {"missing.abc", "2"}, std::string(), [](const std::string&) {}, {}},
    {"directory",
     "8",
     {"folder.kvf", "2"},
     std::string(),
     [](const std::string& d) { mkdir((d + "/folder.kvf").c_str(), 0755); },
     {}},
    {"short_file",
     "8",
     {"short.kvf", "2"},
     std::string(),
     [](const std::string& d) { write_bytes(d + "/short.kvf", Bytes(25, 0)); },
     {}},
    {"plain_file",
     "8",
     {"plain.kvf", "2"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/plain.kvf", KvfFixture{}); },
     {}},
    {"no_extension",
     "8",
     {"noext.kvf", "2"},
     std::string(),
     [](const std::string& d) {
         KvfFixture f = grey_stamp_file(2, 2);
         f.extension_offset = 0;
         write_fixture(d + "/noext.kvf", f);
     },
     {}},
    {"extension_seek_fails",
     "8",
     {"badext.kvf", "2"},
     std::string(),
     [](const std::string& d) {
         KvfFixture f = grey_stamp_file(2, 2);
         f.extension_offset = 0x80000000u;
         write_fixture(d + "/badext.kvf", f);
     },
     {}},
    {"no_stamp",
     "8",
     {"nostamp.kvf", "2"},
     std::string(),
     [](const std::string& d) {
         KvfFixture f = extended_fixture();
         write_fixture(d + "/nostamp.kvf", f);
     },
     {}},
    {"stamp_seek_fails_zoom_0",
     "8",
     {"badstamp.kvf", "0"},
     std::string(),
     [](const std::string& d) {
         KvfFixture f = grey_stamp_file(2, 2);
         f.postage_stamp_offset = 0x80000010u;
         write_fixture(d + "/badstamp.kvf", f);
     },
     {}},
    {"unsupported_depth_zoom_4",
     "8",
     {"deep.kvf", "4"},
     std::string(),
     [](const std::string& d) {
         KvfFixture f = grey_stamp_file(2, 2);
         f.header.pixel_depth = 40;
         f.stamp->pixels = Bytes(20, 0x77);
         write_fixture(d + "/deep.kvf", f);
     },
     {}},
    // Found under the name with ".kvf" appended; top-down rows; no zoom call.
    {"grey_stamp_top_down",
     "8",
     {"-stamp"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/-stamp.kvf", grey_stamp_file(3, 3, 0x20)); },
     {}},
    {"colour_stamp_on_16_zoom_2",
     "16",
     {"colour.kvf", "2", "ignored"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/colour.kvf", colour_stamp_file()); },
     {}},
    {"colour_stamp_on_c8_zoom_3abc",
     "c8",
     {"colour.kvf", "3abc"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/colour.kvf", colour_stamp_file()); },
     {}},
    {"tall_stamp_on_32_crosses_banks",
     "32",
     {"tall.kvf", "65537"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/tall.kvf", grey_stamp_file(1, 18)); },
     {}},
    {"grey_stamp_on_plus_zoom_8",
     "16+",
     {"stamp.kvf", "8"},
     std::string(),
     [](const std::string& d) { write_fixture(d + "/stamp.kvf", grey_stamp_file(4, 2)); },
     {{"KALVO+", "C1024R512"}}},
    // The stamp is the footer's last two bytes: the '.' of the signature
    // (width 46) and the byte after it, which the probe never reads (height
    // 2).  Both rows lie past the end of the file and are drawn as zeros.
    {"stamp_past_end_of_file",
     "8",
     {"cut.kvf"},
     std::string(),
     [](const std::string& d) {
         KvfFixture f = extended_fixture();
         f.header.pixel_depth = 8;
         f.signature.back() = 2;
         KvfLayout layout;
         build_kvf(f, &layout);
         f.postage_stamp_offset = static_cast<uint32_t>(layout.file_size - 2);
         write_fixture(d + "/cut.kvf", f);
     },
     {}},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class MinishowEndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(MinishowEndToEnd, PrintsAndWritesExactlyWhatIsExpected) {
    const EndToEndCase& c = GetParam();
    std::string folder = make_temp_dir();
    c.make_files(folder);
    RunOptions options;
    options.working_directory = folder;
    options.input = c.input;
    options.environment = {{"KALVO_SIM", c.model}, {"KALVO_SIM_TRACE", folder + "/trace"}};
    for (const auto& entry : c.environment) options.environment.push_back(entry);
    RunResult result = run_program(MINISHOW_PATH, c.arguments, options);
    std::string writes = trace_write_lines(read_text_file(folder + "/trace"));
    remove_tree(folder);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.err);
    std::string out_file = expected_path(std::string(c.name) + ".out");
    std::string trace_file = expected_path(std::string(c.name) + ".trace");
    if (writing_expected()) {
        std::ofstream(out_file, std::ios::binary) << result.out;
        std::ofstream(trace_file, std::ios::binary) << writes;
        return;
    }
    EXPECT_EQ(result.out, read_text_file(out_file));
    EXPECT_EQ(writes, read_text_file(trace_file));
}

INSTANTIATE_TEST_SUITE_P(Runs, MinishowEndToEnd, ::testing::ValuesIn(end_to_end_cases),
                         [](const ::testing::TestParamInfo<EndToEndCase>& info) {
                             return std::string(info.param.name);
                         });

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

bool read_png(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// A run of minishow on the colour stamp with a snapshot, and the picture.
struct SnapshotRun {
    RunResult result;
    bool read = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

SnapshotRun run_with_snapshot(const char* model, const Environment& environment, const char* zoom) {
    std::string folder = make_temp_dir();
    write_kvf(folder + "/colour.kvf", colour_stamp_file());
    RunOptions options;
    options.working_directory = folder;
    options.environment = {{"KALVO_SIM", model}, {"KALVO_SIM_SNAPSHOT", folder + "/shot.png"}};
    for (const auto& entry : environment) options.environment.push_back(entry);
    std::vector<std::string> arguments = {"colour.kvf"};
    if (zoom != nullptr) arguments.push_back(zoom);
    SnapshotRun run;
    run.result = run_program(MINISHOW_PATH, arguments, options);
    run.read = read_png(folder + "/shot.png", run.width, run.height, run.rgb);
    remove_tree(folder);
    return run;
}

struct SnapshotCase {
    const char* what;
    const char* model;
    Environment environment;
    const char* zoom; // the zoom argument, or null
    int shown_zoom;   // the zoom the board shows at exit
};

// The colour stamp, 4 bytes a pixel: the picture is 512 x 400, black but for
// the stamp standing upright in the bottom-left corner, each pixel a zoom x
// zoom block.  The snapshot is the state after board_end: on the plus model
// that loads timing set 0, whose zoom is 1, whatever the run's zoom was.
TEST(MinishowSnapshot, ShowsTheStampUprightInTheBottomLeftCornerAtTheZoomTheBoardIsLeftAt) {
    const Rgb top_row[2] = {{0xF8, 0, 0}, {0, 0xF8, 0}};
    const Rgb bottom_row[2] = {{0, 0, 0xF8}, {0x18, 0x10, 0x08}};
    const SnapshotCase cases[] = {
        {"32-bit board", "32", {}, nullptr, 1},
        {"32-bit board at zoom 2", "32", {}, "2", 2},
        // Register 144 says 4 bytes a pixel, though the board is a 16+.
        {"plus board run as 32-bit", "16+", {{"KALVO+", "C2048"}, {"KALVOSET", "T32"}}, "2", 1},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.what);
        SnapshotRun run = run_with_snapshot(c.model, c.environment, c.zoom);
        const RunResult& result = run.result;
        const int width = run.width;
        const int height = run.height;
        const std::vector<uint8_t>& rgb = run.rgb;
        ASSERT_EQ(result.status, 0);
        ASSERT_TRUE(run.read);
        ASSERT_EQ(result.out, "minishow 1.0: KVF postage stamp viewer\nImage File: colour.kvf\n")
            << result.err;
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(width, 512);
        ASSERT_EQ(height, 400);

        const int zoom = c.shown_zoom;
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int up = height - 1 - y; // rows counted from the bottom
                Rgb expected{0, 0, 0};
                if (x < 2 * zoom && up < 2 * zoom) {
                    const Rgb* stamp_row = up / zoom == 1 ? top_row : bottom_row;
                    expected = stamp_row[x / zoom];
                }
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                if (!(Rgb{p[0], p[1], p[2]} == expected) && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << up
                                  << " from the bottom): " << int(p[0]) << "," << int(p[1]) << ","
                                  << int(p[2]) << ", expected " << int(expected.r) << ","
                                  << int(expected.g) << "," << int(expected.b);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A plus board that the driver was not told about (no KALVO+) keeps its
// vertical start register at 0: the monitor says why the stamp is not shown.
TEST(MinishowSnapshot, APlusBoardWithoutKalvoPlusSaysWhyTheStampIsOutOfSight) {
    SnapshotRun run = run_with_snapshot("32+", {}, nullptr);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_TRUE(run.read);
    EXPECT_EQ(run.result.err,
              "minishow: KALVO_SIM: the plus board was not programmed (KALVO+ is not set), so it shows "
              "frame-buffer rows 112 to 511, where a stamp is not; set KALVO+ as well, e.g. env "
              "'KALVO+=C1024R512' minishow file\n");
}

// The files the emulated board writes are readable by all and writable by
// their owner alone, whatever the umask lets through beyond that.
TEST(MinishowFiles, DumpTraceAndSnapshotAreCreatedWithModeSixFourFour) {
    struct Case {
        mode_t umask_value;
        mode_t mode;
    };
    const Case cases[] = {{022, 0644}, {0, 0644}, {077, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask_value);
        std::string folder = make_temp_dir();
        write_kvf(folder + "/colour.kvf", colour_stamp_file());
        RunOptions options;
        options.working_directory = folder;
        options.environment = {{"KALVO_SIM", "32"},
                               {"KALVO_SIM_DUMP", folder + "/dump"},
                               {"KALVO_SIM_TRACE", folder + "/trace"},
                               {"KALVO_SIM_SNAPSHOT", folder + "/shot.png"}};
        mode_t before = umask(c.umask_value);
        RunResult result = run_program(MINISHOW_PATH, {"colour.kvf"}, options);
        umask(before);
        EXPECT_EQ(result.status, 0);
        for (const char* name : {"dump", "trace", "shot.png"}) {
            struct stat info {};
            ASSERT_EQ(stat((folder + "/" + name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 0777, c.mode) << name;
        }
        remove_tree(folder);
    }
}

} // namespace
