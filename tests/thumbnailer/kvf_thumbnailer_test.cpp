// kvf-thumbnailer run as the factories run it: the thumbnail's size for
// each SIZE and pixel aspect ratio, every pixel against the box filter's
// definition, the stamp when the image cannot be decoded, and each failure
// with nothing left at OUTPUT.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "kvf/kvf.h"
#include "kvf_builder.h"
#include "png_decoding.h"
#include "run_program.h"
#include "thumbnail_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture with straight alpha, rows top first, R, G, B, A.
struct Picture {
    uint32_t width, height;
    Bytes rgba;
};

Picture pattern_picture(uint32_t width, uint32_t height) {
    Picture p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            p.rgba.insert(p.rgba.end(), {static_cast<uint8_t>(x * 7 + y * 13),
                                         static_cast<uint8_t>(x * 3 + y * 29 + 50),
                                         static_cast<uint8_t>(x * 11 + y * 5 + 100),
                                         static_cast<uint8_t>(x * 5 + y * 3)});
        }
    }
    return p;
}

// The picture as an extended 32-bit file with useful alpha, stored bottom
// row first, with the pixel aspect ratio given.
KvfFixture picture_file(const Picture& p, uint16_t aspect_numerator = 0,
                        uint16_t aspect_denominator = 0) {
    KvfFixture f = extended_fixture();
    f.header.width = static_cast<uint16_t>(p.width);
    f.header.height = static_cast<uint16_t>(p.height);
    f.header.pixel_depth = 32;
    f.header.image_descriptor = 0x08;
    f.extension->alpha_attribute = 3;
    f.extension->aspect_numerator = aspect_numerator;
    f.extension->aspect_denominator = aspect_denominator;
    Bytes stored;
    for (uint32_t k = 0; k < p.height; ++k) {
        const uint8_t* row = p.rgba.data() + static_cast<size_t>(p.height - 1 - k) * p.width * 4;
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = row + x * 4;
            stored.insert(stored.end(), {c[2], c[1], c[0], c[3]});
        }
    }
    f.pixels = stored;
    return f;
}

// The box filter by its definition: output pixel (x, y) is the mean of the
// source box [x W / w, (x + 1) W / w) x [y H / h, (y + 1) H / h), colours
// weighted by alpha, each mean rounded half up.
Bytes box_model(const Picture& p, uint32_t width, uint32_t height) {
    Bytes out;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint64_t sum[3] = {0, 0, 0}, alpha = 0, count = 0;
            for (uint32_t sy = y * p.height / height; sy < (y + 1) * p.height / height; ++sy) {
                for (uint32_t sx = x * p.width / width; sx < (x + 1) * p.width / width; ++sx) {
                    const uint8_t* c = p.rgba.data() + (static_cast<size_t>(sy) * p.width + sx) * 4;
                    for (int i = 0; i < 3; ++i) sum[i] += uint64_t{c[i]} * c[3];
                    alpha += c[3];
                    ++count;
                }
            }
            for (int i = 0; i < 3; ++i) {
                out.push_back(alpha == 0 ? 0 : static_cast<uint8_t>((sum[i] + alpha / 2) / alpha));
            }
            out.push_back(static_cast<uint8_t>((alpha + count / 2) / count));
        }
    }
    return out;
}

class KvfThumbnailer : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    RunResult run(const std::vector<std::string>& arguments, RunOptions options = RunOptions()) {
        options.working_directory = folder;
        return run_program(KVF_THUMBNAILER_PATH, arguments, options);
    }
    // Runs -s SIZE on `input` into out.png and decodes it.
    DecodedPng thumbnail(uint32_t size, const std::string& input) {
        const RunResult result = run({"-s", std::to_string(size), input, "out.png"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return decode_png_file(path("out.png"));
    }
    std::string folder;
};

void expect_rgba_png(const DecodedPng& png) {
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.channels, 4u);
    EXPECT_FALSE(png.interlaced);
    EXPECT_FALSE(png.has_phys);
    EXPECT_FALSE(png.has_gamma);
}

TEST_F(KvfThumbnailer, EachSizeShrinksTheImageWithTheBoxFilterAndNeverEnlargesIt) {
    const Picture picture = pattern_picture(600, 300);
    write_kvf(path("wide.kvf"), picture_file(picture));
    const struct {
        uint32_t size, width, height;
    } cases[] = {{128, 128, 64}, {256, 256, 128}, {512, 512, 256}, {1000, 600, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const DecodedPng png = thumbnail(c.size, "wide.kvf");
        expect_rgba_png(png);
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        EXPECT_TRUE(png.pixels == box_model(picture, c.width, c.height));
    }
    // Larger than the picture: the picture itself, pixel for pixel (a
    // wholly transparent pixel as transparent black).
    Bytes same = picture.rgba;
    for (size_t i = 0; i < same.size(); i += 4) {
        if (same[i + 3] == 0) same[i] = same[i + 1] = same[i + 2] = 0;
    }
    EXPECT_TRUE(decode_png_file(path("out.png")).pixels == same);
}

TEST_F(KvfThumbnailer, ThePixelAspectRatioGivesTheShapeShown) {
    const struct {
        uint32_t width, height;
        uint16_t numerator, denominator;
        uint32_t size, thumb_width, thumb_height;
    } cases[] = {
        {200, 100, 1, 2, 512, 100, 100}, // pixels twice as high: shown square
        {100, 100, 2, 1, 512, 100, 50},  // twice as wide: never wider than stored
        {100, 100, 3, 2, 64, 64, 43},    // 64 x 42.67, rounded
        {60, 90, 1, 1, 30, 20, 30},      // tall, square pixels
        {100, 80, 0, 5, 50, 50, 40},     // a ratio with a 0 field: square pixels
        {300, 2, 1, 1, 128, 128, 1},     // the shorter edge is at least 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                     std::to_string(c.numerator) + ":" + std::to_string(c.denominator));
        const Picture picture = pattern_picture(c.width, c.height);
        write_kvf(path("aspect.kvf"), picture_file(picture, c.numerator, c.denominator));
        const DecodedPng png = thumbnail(c.size, "aspect.kvf");
        expect_rgba_png(png);
        ASSERT_EQ(png.width, c.thumb_width);
        ASSERT_EQ(png.height, c.thumb_height);
        EXPECT_TRUE(png.pixels == box_model(picture, c.thumb_width, c.thumb_height));
    }
}

TEST_F(KvfThumbnailer, EachKindOfFileGivesItsKnownPicture) {
    for (const ThumbnailCase& c : thumbnail_cases()) {
        SCOPED_TRACE(c.name);
        write_kvf(path(c.name), c.file);
        const DecodedPng png = thumbnail(c.size, c.name);
        expect_rgba_png(png);
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        for (const PixelCheck& p : c.pixels) {
            EXPECT_EQ(png_pixel(png, p.x, p.y),
                      (Bytes{p.colour.red, p.colour.green, p.colour.blue, p.colour.alpha}))
                << p.x << "," << p.y;
        }
    }
}

// The library's whole decode of the image, as a Picture.
Picture decoded_image(const std::string& file) {
    Picture p{0, 0, {}};
    KvfReader* reader = nullptr;
    KvfPictureInfo info{};
    if (kvf_create(nullptr, &reader) == KVF_OK && kvf_open_path(reader, file.c_str()) == KVF_OK &&
        kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info) == KVF_OK) {
        p.width = info.width;
        p.height = info.height;
        p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
        if (kvf_decode(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_RGBA, p.rgba.data(), p.rgba.size(),
                       nullptr) != KVF_OK) {
            p = Picture{0, 0, {}};
        }
    }
    kvf_close(reader);
    return p;
}

TEST_F(KvfThumbnailer, TheBundledSamplesGiveTheirImagesShrunk) {
    for (const char* sample : {"truecolor.kvf", "colormapped.kvf", "extended.kvf"}) {
        SCOPED_TRACE(sample);
        const std::string file = std::string(SAMPLES_DIR) + "/" + sample;
        const Picture image = decoded_image(file);
        ASSERT_EQ(image.width, 128u);
        ASSERT_EQ(image.height, 96u);
        for (uint32_t size : {128u, 50u}) {
            uint32_t width = 0, height = 0;
            kvf_thumbnail_size(image.width, image.height, size, 1, 1, &width, &height);
            const DecodedPng png = thumbnail(size, file);
            expect_rgba_png(png);
            ASSERT_EQ(png.width, width);
            ASSERT_EQ(png.height, height);
            EXPECT_TRUE(png.pixels == box_model(image, width, height)) << size;
        }
    }
}

TEST_F(KvfThumbnailer, AnImageThatCannotBeDecodedGivesWayToTheStamp) {
    // The stamp stands in for damaged image data, an image past the
    // limits, and an image the decoder does not read: the stamp is read by
    // the image's depth whatever its type, never interleaved.
    const Rgba colour{9, 99, 199, 255};
    const struct {
        const char* name;
        uint8_t image_type;
        uint16_t width, height;
        uint8_t descriptor;
        uint8_t stamp_width, stamp_height;
        uint32_t size, thumb_width, thumb_height;
    } cases[] = {
        {"uncompressed data past the end", 2, 4000, 3000, 0x00, 8, 6, 128, 8, 6},
        {"run-length data cut short", 10, 4000, 3000, 0x20, 8, 6, 128, 8, 6},
        {"over the pixel limit", 2, 65535, 65535, 0x00, 8, 6, 128, 8, 6},
        // Decoded whole before its top row: 65535 x 4097 x 4 bytes > 1 GiB.
        {"bottom-up run-length over the memory limit", 10, 65535, 4097, 0x00, 8, 6, 128, 8, 6},
        {"a stamp larger than SIZE", 2, 4000, 3000, 0x00, 64, 48, 16, 16, 12},
        {"an interleaved image", 2, 4000, 3000, 0x40, 8, 6, 128, 8, 6},
        {"image type 32", 32, 4000, 3000, 0x00, 8, 6, 128, 8, 6},
        {"an undefined image type", 50, 4000, 3000, 0x00, 8, 6, 128, 8, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KvfFixture f = extended_fixture();
        f.header.image_type = c.image_type;
        f.header.width = c.width;
        f.header.height = c.height;
        f.header.image_descriptor = c.descriptor;
        f.pixels = Bytes(36, 0);
        f.stamp = solid_stamp(c.stamp_width, c.stamp_height, colour);
        write_kvf(path("stamp.kvf"), f);
        const DecodedPng png = thumbnail(c.size, "stamp.kvf");
        expect_rgba_png(png);
        ASSERT_EQ(png.width, c.thumb_width);
        ASSERT_EQ(png.height, c.thumb_height);
        for (uint32_t y = 0; y < png.height; ++y) {
            for (uint32_t x = 0; x < png.width; ++x) {
                ASSERT_EQ(png_pixel(png, x, y), (Bytes{9, 99, 199, 255})) << x << "," << y;
            }
        }
    }
}

TEST_F(KvfThumbnailer, EachFailureExitsWithOneAndLeavesNothingAtOutput) {
    // A plain file whose header names `width` x `height` 24-bit pixels,
    // cut to 100 bytes.
    const auto huge_header = [](uint16_t width, uint16_t height) {
        KvfFixture f;
        f.header.width = width;
        f.header.height = height;
        f.pixels = Bytes();
        f.file_size = 100;
        return f;
    };
    KvfFixture interleaved;
    interleaved.header.image_descriptor = 0x40;
    // Neither an image nor a stamp the decoder reads: depth 12.
    KvfFixture bad_stamp = extended_fixture();
    bad_stamp.header.pixel_depth = 12;
    bad_stamp.stamp = solid_stamp(2, 2, Rgba{1, 2, 3, 255});
    KvfFixture map_past_end;
    map_past_end.header.image_type = 1;
    map_past_end.header.color_map_type = 1;
    map_past_end.header.color_map_length = 2;
    map_past_end.header.color_map_entry_size = 24;
    map_past_end.header.width = 1;
    map_past_end.header.height = 1;
    map_past_end.header.pixel_depth = 8;
    map_past_end.color_map = Bytes(6, 0x40);
    map_past_end.pixels = Bytes{0};
    map_past_end.file_size = 18 + 3;
    const struct {
        const char* name;
        std::string output; // where the PNG would go
        std::string cause;  // the line's end, after "kvf-thumbnailer: NAME: "
    } cases[] = {
        {"missing.kvf", "out.png", "cannot open: No such file or directory"},
        {"text.kvf", "out.png", "not a KVF file ("},
        {"folder.kvf", "out.png", "not a regular file"},
        {"interleaved.kvf", "out.png",
         "cannot decode the image (not supported) and it has no postage stamp"},
        {"bad-stamp.kvf", "out.png",
         "cannot decode the image (not supported), nor its postage stamp (not supported)"},
        {"gigapixel.kvf", "out.png",
         "cannot decode the image (over the reader's limit) and it has no postage stamp"},
        {"past-end.kvf", "out.png",
         "cannot decode the image (image data truncated at offset 0x00000064) and it has no "
         "postage stamp"},
        {"map-past-end.kvf", "out.png",
         "cannot decode the image (the colour map at offset 0x00000012 runs past the end of the "
         "file) and it has no postage stamp"},
        {"good.kvf", "good.kvf", "the output good.kvf is the file itself"},
        {"good.kvf", "no-folder/out.png", "cannot write the PNG: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" -> ") + c.output);
        remove_tree(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        write_bytes(path("text.kvf"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
        ASSERT_EQ(mkdir(path("folder.kvf").c_str(), 0700), 0);
        write_kvf(path("interleaved.kvf"), interleaved);
        write_kvf(path("gigapixel.kvf"), huge_header(65535, 65535));
        write_kvf(path("past-end.kvf"), huge_header(32768, 32768));
        write_kvf(path("bad-stamp.kvf"), bad_stamp);
        write_kvf(path("map-past-end.kvf"), map_past_end);
        write_kvf(path("good.kvf"), KvfFixture());
        const std::string before = folder_listing(folder);
        const Bytes input_bytes = file_exists(path(c.name)) && c.name != std::string("folder.kvf")
                                      ? read_bytes(path(c.name))
                                      : Bytes();

        const auto start = std::chrono::steady_clock::now();
        const RunResult result = run({"-s", "256", c.name, c.output});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        const std::string name =
            c.cause.compare(0, 20, "cannot write the PNG") == 0 ? c.output : c.name;
        const std::string head = "kvf-thumbnailer: " + name + ": " + c.cause;
        EXPECT_EQ(result.err.compare(0, head.size(), head), 0) << result.err;
        EXPECT_EQ(split_lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(folder_listing(folder), before);
        if (!input_bytes.empty()) {
            EXPECT_TRUE(read_bytes(path(c.name)) == input_bytes);
        }
        EXPECT_LT(seconds, 5.0) << "a header's size alone must not cost time";
    }
}

// A thumbnail factory kills a slow thumbnailer: SIGTERM, SIGHUP or SIGINT
// while the PNG is written (raised as the complete temporary file is
// closed, before the rename) leaves no temporary file, and the old
// thumbnail whole.
TEST_F(KvfThumbnailer, ATerminationSignalDuringAWriteLeavesNoTemporaryFile) {
    write_kvf(path("good.kvf"), KvfFixture());
    const Bytes old{'o', 'l', 'd'};
    write_bytes(path("out.png"), old);
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        RunOptions options;
        raise_signal_at_close(options, signal_number, ".kvf-thumbnailer-");
        const RunResult result = run({"-s", "64", "good.kvf", "out.png"}, options);
        EXPECT_TRUE(result.signalled);
        EXPECT_EQ(result.status, 128 + signal_number);
        EXPECT_EQ(folder_listing(folder), "good.kvf\nout.png\n");
        EXPECT_TRUE(read_bytes(path("out.png")) == old);
    }
}

// INPUT and OUTPUT names are escaped in messages, as kvfinfo --check
// writes them: a line end cannot forge a second message.
TEST_F(KvfThumbnailer, NamesInMessagesCannotForgeALineNorDriveATerminal) {
    const RunResult result = run({"-s", "64", "x\nkvf-thumbnailer: y\x1b[2J", "out.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kvf-thumbnailer: x\\x0akvf-thumbnailer: y\\x1b[2J: cannot open: No "
                          "such file or directory\n");
}

TEST_F(KvfThumbnailer, UsageHelpAndVersion) {
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, version_line("kvf-thumbnailer"));
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    const std::string usage = "Usage: kvf-thumbnailer -s SIZE INPUT OUTPUT\n";
    EXPECT_EQ(help.out.compare(0, usage.size(), usage), 0) << help.out;

    const struct {
        std::vector<std::string> arguments;
        const char* what;
    } cases[] = {
        {{"in.kvf", "out.png"}, "no -s SIZE given"},
        {{"-s", "0", "in.kvf", "out.png"}, "SIZE '0' is not a whole number from 1 to 4294967295"},
        {{"-s", "12x", "in.kvf", "out.png"},
         "SIZE '12x' is not a whole number from 1 to 4294967295"},
        {{"-s", "-5", "in.kvf", "out.png"}, "SIZE '-5' is not a whole number from 1 to 4294967295"},
        {{"-s", "4294967296", "in.kvf", "out.png"},
         "SIZE '4294967296' is not a whole number from 1 to 4294967295"},
        {{"-s", "128"}, "no INPUT and OUTPUT given"},
        {{"-s", "128", "in.kvf"}, "no OUTPUT given"},
        {{"-s", "128", "in.kvf", "out.png", "more"}, "unexpected argument 'more'"},
        {{"-s"}, "option '-s' needs an argument"},
        {{"-x", "in.kvf", "out.png"}, "unknown option '-x'"},
        {{"--help=yes"}, "option '--help=yes' takes no argument"},
        {{"--sizes=5", "a", "b"}, "unknown option '--sizes=5'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, usage_error_status);
        EXPECT_EQ(result.err, usage_error_line("kvf-thumbnailer", c.what));
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(folder_listing(folder), "");
}

// Runs the program with `arguments` and returns its peak resident size in
// KiB (0 when it did not exit with status 0).
long peak_kb_of_run(const std::vector<std::string>& arguments) {
    std::vector<std::string> text = {KVF_THUMBNAILER_PATH};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : text) argv.push_back(&t[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return 0;
    }
    return usage.ru_maxrss;
}

TEST_F(KvfThumbnailer, ALargeImageIsNeverHeldWholeUnderResourceLimits) {
    // 8192 x 8192 black 24-bit pixels, a sparse file of 192 MiB: decoded
    // whole into RGBA it would hold 256 MiB.
    KvfFixture f;
    f.header.width = 8192;
    f.header.height = 8192;
    f.pixels = Bytes();
    write_kvf(path("large.kvf"), f);
    ASSERT_EQ(truncate(path("large.kvf").c_str(), 18 + 8192ll * 8192 * 3), 0);
    const long peak = peak_kb_of_run({"-s", "128", path("large.kvf"), path("out.png")});
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "peak resident size in KiB";
    RecordProperty("peak_kb", static_cast<int>(peak));
    const DecodedPng png = decode_png_file(path("out.png"));
    ASSERT_EQ(png.width, 128u);
    ASSERT_EQ(png.height, 128u);
    EXPECT_EQ(png_pixel(png, 64, 64), (Bytes{0, 0, 0, 255}));
}

TEST_F(KvfThumbnailer, ABottomUpRunLengthImageIsNeverHeldWholeUnderResourceLimits) {
    // 8192 x 8192 24-bit pixels in run packets of 128 (2 MiB), bottom-up:
    // decoded whole into RGBA they would hold 256 MiB.  Each stored row is
    // grey s / 32, so the top of the thumbnail is light and its bottom dark.
    KvfFixture f;
    f.header.image_type = 10;
    f.header.width = 8192;
    f.header.height = 8192;
    Bytes data;
    data.reserve(size_t{8192} * 64 * 4);
    for (uint32_t s = 0; s < 8192; ++s) {
        const uint8_t grey = static_cast<uint8_t>(s / 32);
        for (int k = 0; k < 64; ++k) data.insert(data.end(), {0xFF, grey, grey, grey});
    }
    f.pixels = data;
    write_kvf(path("packed.kvf"), f);
    const long peak = peak_kb_of_run({"-s", "128", path("packed.kvf"), path("out.png")});
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "peak resident size in KiB";
    const DecodedPng png = decode_png_file(path("out.png"));
    ASSERT_EQ(png.width, 128u);
    ASSERT_EQ(png.height, 128u);
    EXPECT_GT(png_pixel(png, 64, 0)[0], 240u);
    EXPECT_LT(png_pixel(png, 64, 127)[0], 16u);
}

} // namespace
