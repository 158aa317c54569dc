// kvfconvert's PNGs decoded back with libpng and compared pixel by pixel
// with the picture each fixture was made from; the text chunks of the
// file's metadata; the failures that leave no PNG; standard input; the
// command line.  Its output rules are tested with kvfstamp's
// (tests/kvfstamp/png_outputs_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kvf/kvf.h"
#include "kvf_builder.h"
#include "kvfconvert_folder.h"
#include "png_decoding.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgba {
    uint8_t r, g, b, a;
};

// A 3 x 2 picture as shown, top row first.
using Picture = std::vector<std::vector<Rgba>>;

// Six distinct colours, each with its own alpha.
const Picture distinct = {
    {{200, 10, 20, 255}, {30, 210, 40, 128}, {50, 60, 220, 0}},
    {{250, 250, 10, 64}, {90, 100, 110, 200}, {5, 5, 5, 10}},
};
// Equal neighbours for run packets; the bottom row's last pixel equals the
// top row's first, so that bottom-up a run crosses the scan line.
const Picture runs = {
    {{9, 8, 7, 255}, {1, 2, 3, 255}, {1, 2, 3, 255}},
    {{40, 50, 60, 255}, {9, 8, 7, 255}, {9, 8, 7, 255}},
};

uint8_t grey_of(const Rgba& c) { return c.r; }

// The pixels in the order a file with this descriptor stores them: bit 5
// set, top row first; bit 4 set, rightmost pixel first.
std::vector<Rgba> stored_order(const Picture& picture, uint8_t descriptor) {
    std::vector<Rgba> order;
    const size_t height = picture.size();
    for (size_t i = 0; i < height; ++i) {
        const std::vector<Rgba>& row = picture[(descriptor & 0x20) != 0 ? i : height - 1 - i];
        for (size_t j = 0; j < row.size(); ++j) {
            order.push_back(row[(descriptor & 0x10) != 0 ? row.size() - 1 - j : j]);
        }
    }
    return order;
}

// A stored pixel of 8 (grey), 24 or 32 bits.
Bytes stored_pixel(const Rgba& c, unsigned depth) {
    if (depth == 8) return {grey_of(c)};
    if (depth == 24) return {c.b, c.g, c.r};
    return {c.b, c.g, c.r, c.a};
}

Bytes stored_pixels(const Picture& picture, unsigned depth, uint8_t descriptor) {
    Bytes bytes;
    for (const Rgba& c : stored_order(picture, descriptor)) {
        const Bytes p = stored_pixel(c, depth);
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

// What the PNG must hold: the picture upright with 1, 3 or 4 channels.
Bytes shown_pixels(const Picture& picture, unsigned channels) {
    Bytes bytes;
    for (const std::vector<Rgba>& row : picture) {
        for (const Rgba& c : row) {
            if (channels == 1) {
                bytes.push_back(grey_of(c));
            } else {
                bytes.insert(bytes.end(), {c.r, c.g, c.b});
                if (channels == 4) bytes.push_back(c.a);
            }
        }
    }
    return bytes;
}

KvfFixture picture_fixture(const Picture& picture, uint8_t type, uint8_t depth,
                           uint8_t descriptor) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.width = static_cast<uint16_t>(picture[0].size());
    f.header.height = static_cast<uint16_t>(picture.size());
    f.header.pixel_depth = depth;
    f.header.image_descriptor = descriptor;
    f.pixels = stored_pixels(picture, depth, descriptor);
    return f;
}

KvfFixture with_alpha_attribute(KvfFixture f, uint8_t alpha_attribute) {
    const KvfFixture extended = extended_fixture();
    f.extended = true;
    f.extension = extended.extension;
    f.extension->alpha_attribute = alpha_attribute;
    return f;
}

KvfFixture run_length(KvfFixture f, unsigned pixel_bytes) {
    f.header.image_type = static_cast<uint8_t>(f.header.image_type + 8);
    f.pixels = run_length_packets(*f.pixels, pixel_bytes);
    return f;
}

// Colour-mapped: 8-bit indices from `origin` into a map of 24-bit entries,
// one entry per pixel in the picture's order.
KvfFixture mapped_fixture(const Picture& picture, uint16_t origin, uint8_t descriptor) {
    KvfFixture f = picture_fixture(picture, 1, 8, descriptor);
    f.header.color_map_type = 1;
    f.header.color_map_origin = origin;
    f.header.color_map_entry_size = 24;
    Bytes map, indices;
    uint8_t index = static_cast<uint8_t>(origin);
    std::vector<Rgba> entries;
    for (const std::vector<Rgba>& row : picture)
        entries.insert(entries.end(), row.begin(), row.end());
    for (const Rgba& c : entries) map.insert(map.end(), {c.b, c.g, c.r});
    for (const Rgba& c : stored_order(picture, descriptor)) {
        for (size_t e = 0; e < entries.size(); ++e) {
            if (entries[e].r == c.r && entries[e].g == c.g && entries[e].b == c.b) {
                indices.push_back(static_cast<uint8_t>(index + e));
                break;
            }
        }
    }
    f.header.color_map_length = static_cast<uint16_t>(entries.size());
    f.color_map = map;
    f.pixels = indices;
    return f;
}

class Kvfconvert : public KvfconvertFolder {
protected:
    // Converts `name` and checks that its peak resident size stays within
    // 12 MiB of a 3 x 2 picture's run, which counts what the child starts with
    // (its peak includes the test process it was forked from).
    void expect_converted_in_bounded_memory(const std::string& name) {
        write_kvf(path("small.kvf"), picture_fixture(distinct, 2, 24, 0x00));
        const RunResult small = run({"small.kvf"});
        ASSERT_EQ(small.status, 0);
        const RunResult result = run({name});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_GT(small.peak_resident_kb, 0);
        EXPECT_LT(result.peak_resident_kb, small.peak_resident_kb + 12 * 1024)
            << "KB, against " << small.peak_resident_kb;
    }
};

struct PictureCase {
    const char* name;
    KvfFixture fixture;
    unsigned channels; // of the PNG
    Bytes pixels;      // of the PNG
    std::string err;   // standard error after "kvfconvert: c.kvf: "
};

TEST_F(Kvfconvert, EachPngHoldsThePictureUprightInTheFilesOwnKindOfPixels) {
    Picture missed = distinct;
    missed[0][0] = {0, 0, 0, 255}; // its index is outside the map
    KvfFixture mapped_miss = mapped_fixture(distinct, 2, 0x20);
    (*mapped_miss.pixels)[0] = 40;
    const PictureCase cases[] = {
        {"true colour 24, bottom-left first", picture_fixture(distinct, 2, 24, 0x00), 3,
         shown_pixels(distinct, 3), ""},
        {"true colour 24, top-right first", picture_fixture(distinct, 2, 24, 0x30), 3,
         shown_pixels(distinct, 3), ""},
        {"true colour 32 with useful alpha",
         with_alpha_attribute(picture_fixture(distinct, 2, 32, 0x28), 3), 4,
         shown_pixels(distinct, 4), ""},
        {"true colour 32 whose alpha is undefined: dropped",
         with_alpha_attribute(picture_fixture(distinct, 2, 32, 0x28), 2), 3,
         shown_pixels(distinct, 3), ""},
        {"grey, bottom-up", picture_fixture(distinct, 3, 8, 0x00), 1, shown_pixels(distinct, 1),
         ""},
        {"colour-mapped, 24-bit entries from origin 2", mapped_fixture(distinct, 2, 0x00), 3,
         shown_pixels(distinct, 3), ""},
        {"colour-mapped, an index outside the map", mapped_miss, 3, shown_pixels(missed, 3),
         "warning: 1 pixel with a colour index outside the colour map (the first: 40) drawn "
         "opaque black"},
        {"run-length true colour, bottom-up, a run across the scan line",
         run_length(picture_fixture(runs, 2, 24, 0x00), 3), 3, shown_pixels(runs, 3), ""},
        {"run-length grey, top-right first", run_length(picture_fixture(runs, 3, 8, 0x30), 1), 1,
         shown_pixels(runs, 1), ""},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_kvf(path("c.kvf"), c.fixture);
        const RunResult result = run({"c.kvf"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err.empty() ? "" : "kvfconvert: c.kvf: " + c.err + "\n");
        const DecodedPng png = decode_png_file(path("c.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, 3u);
        EXPECT_EQ(png.height, 2u);
        EXPECT_EQ(png.channels, c.channels);
        EXPECT_EQ(png.pixels, c.pixels);
        EXPECT_FALSE(png.interlaced);
        EXPECT_EQ(png.texts.size(), 0u);
        EXPECT_EQ(folder_listing(folder), "c.kvf\nc.png\n");
        unlink(path("c.png").c_str());
    }
}

struct TextCase {
    const char* name;
    std::function<void(KvfFixture&)> change;
    std::vector<DecodedText> texts; // in file order
};

TEST_F(Kvfconvert, TheMetadataGoesIntoTheStandardKeywordsEachOnlyWhenNotEmpty) {
    const TextCase cases[] = {
        {"every field, in ASCII, UTF-8 and Latin-1",
         [](KvfFixture& f) {
             KvfFixtureExtension& e = *f.extension;
             e.author_name = "Ann Author   ";
             e.author_comments[0] = "first line";
             e.author_comments[1] = "   ";
             e.author_comments[2] = "third\tline ";
             e.save_month = 12, e.save_day = 31, e.save_year = 1999;
             e.save_hour = 23, e.save_minute = 59, e.save_second = 0;
             e.software_id = "Painter";
             e.software_version = 410;
             e.software_version_letter = 'b';
             e.job_name = "Caf\xc3\xa9 sc\xc3\xa8ne";
             f.image_id = {'B', 'i', 'l', 'd', ' ', 0xe4, 0, 'x'};
         },
         {{"Author", "Ann Author", false},
          {"Comment", "first line\nthird\tline", false},
          {"Creation Time", "1999-12-31T23:59:00", false},
          {"Software", "Painter 4.10b", false},
          {"Title", "Caf\xc3\xa9 sc\xc3\xa8ne", true},
          {"Description", "Bild \xe4", false}}},
        {"blank fields, a month of 13, no version",
         [](KvfFixture& f) {
             KvfFixtureExtension& e = *f.extension;
             e.author_name = " \t ";
             e.save_month = 13, e.save_day = 1, e.save_year = 2000;
             e.software_version = 0;
             e.software_version_letter = ' ';
         },
         {}},
        // A version alone names no software.
        {"a version without an ID: no Software text",
         [](KvfFixture& f) {
             f.extension->software_version = 405;
             f.extension->software_version_letter = 'c';
             f.extension->save_month = 1;
         },
         {{"Creation Time", "0000-01-00T00:00:00", false}}},
        {"an ID with a version whose blank letter is left out",
         [](KvfFixture& f) {
             f.extension->software_id = "Painter";
             f.extension->software_version = 405;
             f.extension->software_version_letter = ' ';
         },
         {{"Software", "Painter 4.5", false}}},
        {"a plain file: its image ID alone",
         [](KvfFixture& f) {
             f.extended = false;
             f.extension.reset();
             f.image_id = {'s', 'c', 'a', 'n', ' ', '7'};
         },
         {{"Description", "scan 7", false}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        KvfFixture f = with_alpha_attribute(picture_fixture(distinct, 2, 24, 0x20), 0);
        f.extension->aspect_numerator = 4;
        f.extension->aspect_denominator = 3;
        f.extension->gamma_numerator = 22;
        f.extension->gamma_denominator = 10;
        c.change(f);
        write_kvf(path("t.kvf"), f);
        const RunResult result = run({"-o", "t.png", "t.kvf"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const DecodedPng png = decode_png_file(path("t.png"));
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.texts.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(png.texts[i].keyword, c.texts[i].keyword);
            EXPECT_EQ(png.texts[i].text, c.texts[i].text) << c.texts[i].keyword;
            EXPECT_EQ(png.texts[i].international, c.texts[i].international) << c.texts[i].keyword;
        }
        // pHYs and gAMA as kvfstamp writes them: a pixel 4 wide to 3 high,
        // a file gamma of 1 / 2.2.
        EXPECT_EQ(png.has_phys, f.extended);
        EXPECT_EQ(png.has_gamma, f.extended);
        if (f.extended) {
            EXPECT_EQ(png.phys_x, 3u);
            EXPECT_EQ(png.phys_y, 4u);
            EXPECT_EQ(png.gamma, 45455u);
        }
        EXPECT_EQ(png.pixels, shown_pixels(distinct, 3));
    }
}

struct FailureCase {
    const char* name;
    std::function<Bytes()> file;
    std::string cause; // after "kvfconvert: bad.kvf: "
};

std::vector<FailureCase> failure_cases() {
    const KvfFixture whole = picture_fixture(distinct, 2, 24, 0x00);
    const KvfFixture packed = run_length(picture_fixture(runs, 2, 24, 0x00), 3);
    std::vector<FailureCase> cases;
    cases.push_back(
        {"not a KVF file", [] { return Bytes(10, 'x'); },
         "not a KVF file (the file is 10 bytes long, shorter than the 18-byte header)"});
    cases.push_back({"no image data",
                     [whole] {
                         KvfFixture f = whole;
                         f.header.image_type = 0;
                         f.pixels = Bytes();
                         return build_kvf(f);
                     },
                     "no image data (image type 0)"});
    cases.push_back({"a type that is not decoded",
                     [whole] {
                         KvfFixture f = whole;
                         f.header.image_type = 32;
                         return build_kvf(f);
                     },
                     std::string("image type 32 (") + kvf_image_type_name(32) +
                         ") at pixel depth 24 is not decoded"});
    cases.push_back({"interleaved rows",
                     [whole] {
                         KvfFixture f = whole;
                         f.header.image_descriptor = 0x40;
                         return build_kvf(f);
                     },
                     std::string("image type 2 (") + kvf_image_type_name(2) +
                         ") with interleaved rows is not decoded"});
    cases.push_back({"a colour map past the end, named",
                     [] {
                         KvfFixture f = mapped_fixture(distinct, 2, 0x00);
                         f.file_size = 18 + 3;
                         return build_kvf(f);
                     },
                     "the colour map at offset 0x00000012 runs past the end of the file"});
    // 18 header bytes, one whole stored row of 9 bytes, 4 of the next.
    cases.push_back({"uncompressed data cut in its second row",
                     [whole] {
                         KvfFixture f = whole;
                         f.file_size = 18 + 9 + 4;
                         return build_kvf(f);
                     },
                     "the image data runs past the end of the file at offset 0x0000001f "
                     "(1 of 2 rows complete)"});
    cases.push_back({"run-length packets cut",
                     [packed] {
                         KvfFixture f = packed;
                         f.file_size = 18 + packed.pixels->size() - 2;
                         return build_kvf(f);
                     },
                     "the image data runs past the end of the file at offset 0x" +
                         [&] {
                             char hex[16];
                             std::snprintf(hex, sizeof hex, "%08zx",
                                           18 + packed.pixels->size() - 2);
                             return std::string(hex);
                         }() +
                         " (1 of 2 rows complete)"});
    return cases;
}

// A file that cannot be decoded whole gives its line and status 1, and no
// PNG: none by its default name, an existing -o file untouched, nothing on
// standard output; the FILEs after it are still converted.
TEST_F(Kvfconvert, AFileThatCannotBeDecodedWholeLeavesNoPng) {
    write_kvf(path("good.kvf"), picture_fixture(distinct, 2, 24, 0x00));
    const RunResult missing = run({"nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kvfconvert: nothing: no such file (also tried the .kvf, .ozl, .pmr, "
                           ".hyq and .zeb names)\n");
    for (const FailureCase& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        write_bytes(path("bad.kvf"), c.file());
        const std::string line = "kvfconvert: bad.kvf: " + c.cause + "\n";
        RunResult result = run({"bad.kvf", "good.kvf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line);
        EXPECT_EQ(folder_listing(folder), "bad.kvf\ngood.kvf\ngood.png\n");

        write_bytes(path("old.png"), {'o', 'l', 'd'});
        result = run({"-o", "old.png", "bad.kvf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line);
        EXPECT_EQ(read_bytes(path("old.png")), Bytes({'o', 'l', 'd'}));

        result = run({"-o", "-", "bad.kvf"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, line);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder_listing(folder), "bad.kvf\ngood.kvf\ngood.png\nold.png\n");
        unlink(path("old.png").c_str());
        unlink(path("good.png").c_str());
    }
}

// "-" is standard input, with -o only: in memory, and spooled to a
// temporary file past 16 MiB.
TEST_F(Kvfconvert, StandardInputIsConvertedWithDashO) {
    const KvfFixture small = picture_fixture(distinct, 2, 24, 0x00);
    KvfFixture large = small;
    large.header.width = 3000;
    large.header.height = 2000; // 18 MB of pixels
    large.pixels = Bytes(size_t{3000} * 2000 * 3, 0x7f);
    const struct {
        const KvfFixture& file;
        Bytes shown;
    } inputs[] = {{small, shown_pixels(distinct, 3)}, {large, *large.pixels}};
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.file.header.width);
        const Bytes bytes = build_kvf(in.file);
        RunOptions options;
        options.input = std::string(bytes.begin(), bytes.end());
        const RunResult result = run({"-o", "in.png", "-"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const DecodedPng png = decode_png_file(path("in.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, in.file.header.width);
        EXPECT_TRUE(png.pixels == in.shown);
    }
    // Standard input that is the output file itself is refused, as a FILE
    // would be, before it is read.
    write_kvf(path("same.kvf"), small);
    RunOptions same;
    same.input_fd = open(path("same.kvf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(same.input_fd, 0);
    const RunResult itself = run({"-o", "same.kvf", "-"}, same);
    close(same.input_fd);
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.err, "kvfconvert: -: the output same.kvf is the file itself\n");
    EXPECT_EQ(read_bytes(path("same.kvf")), build_kvf(small));

    RunOptions options;
    options.input = "KVF?";
    const RunResult result = run({"-o", "in.png", "-"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "kvfconvert: -: not a KVF file (the file is 4 bytes long, shorter than the 18-byte "
              "header)\n");
}

// The rows are decoded one by one into libpng's writer, bottom-up rows read
// by seeking: a 48 MB image (a hole in a sparse file, read as zeros) never
// sits in memory whole.  The benchmark kvfconvert_memory does the same for
// 20000 x 20000.
TEST_F(Kvfconvert, ABottomUpUncompressedImageIsConvertedRowByRowUnderResourceLimits) {
    KvfFixture f;
    f.header.width = 4096;
    f.header.height = 4096;
    f.header.pixel_depth = 24;
    f.pixels = Bytes();
    write_kvf(path("big.kvf"), f);
    ASSERT_EQ(truncate(path("big.kvf").c_str(), 18 + off_t{4096} * 4096 * 3), 0);
    expect_converted_in_bounded_memory("big.kvf");
    const DecodedPng png = decode_png_file(path("big.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 4096u);
    EXPECT_TRUE(png.pixels == Bytes(size_t{4096} * 4096 * 3, 0));
}

// A bottom-up run-length image is not held either: the library notes where
// each row starts and decodes the rows from the top one by one.  4096 x
// 4096 24-bit pixels in run packets of 128 (a 512 KiB file) would hold
// 48 MiB decoded.
TEST_F(Kvfconvert, ABottomUpRunLengthImageIsConvertedRowByRowUnderResourceLimits) {
    KvfFixture f;
    f.header.image_type = 10;
    f.header.width = 4096;
    f.header.height = 4096;
    f.header.pixel_depth = 24;
    Bytes data;
    for (uint32_t s = 0; s < 4096; ++s) {
        for (uint32_t k = 0; k < 32; ++k) {
            data.insert(data.end(), {0xFF, static_cast<uint8_t>(s), static_cast<uint8_t>(k), 9});
        }
    }
    f.pixels = data;
    write_kvf(path("packed.kvf"), f);
    expect_converted_in_bounded_memory("packed.kvf");
    const DecodedPng png = decode_png_file(path("packed.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 4096u);
    ASSERT_EQ(png.height, 4096u);
    // Top row: stored row 4095; pixel 200 of a row lies in its packet 1.
    EXPECT_EQ(png.pixels[0], 9u);
    EXPECT_EQ(png.pixels[1], 0u);
    EXPECT_EQ(png.pixels[2], 4095u & 0xFF);
    const size_t bottom = size_t{4095} * 4096 * 3 + 200 * 3;
    EXPECT_EQ(png.pixels[bottom], 9u);
    EXPECT_EQ(png.pixels[bottom + 1], 1u);
    EXPECT_EQ(png.pixels[bottom + 2], 0u);
}

TEST_F(Kvfconvert, HelpVersionAndUsageErrors) {
    RunResult result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, read_text_file(KVFCONVERT_EXPECTED_DIR "/kvfconvert-help.txt"));
    result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "kvfconvert (kvftools) 1.1\n");
    const struct {
        std::vector<std::string> arguments;
        std::string what;
    } usage[] = {
        {{}, "no FILE given"},
        {{"-o", "x.png", "a.kvf", "b.kvf"}, "-o takes one FILE only"},
        {{"-o", "x.png", "-d", "out", "a.kvf"}, "-o and -d cannot be used together"},
        {{"-x", "a.kvf"}, "unknown option '-x'"},
        {{"--help=1"}, "option '--help=1' takes no argument"},
        {{"a.kvf", "-"}, "- (standard input) needs -o"},
        {{"a.kvf", "-o"}, "option '-o' needs an argument"},
    };
    for (const auto& u : usage) {
        SCOPED_TRACE(u.what);
        result = run(u.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "kvfconvert: " + u.what + "; try 'kvfconvert --help'\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(folder_listing(folder), "");
}

} // namespace
