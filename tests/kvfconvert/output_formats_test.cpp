// kvfconvert's outputs other than the RGB PNG, read back with libpng,
// libtiff and a short reader of the Netpbm header: palette PNGs, TIFF,
// PAM, PPM and PGM of every sample and of the decoder's kinds of picture,
// their pixels compared with the library's decode and their metadata; the
// level, --flatten, and the command lines that are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#ifdef KVF_HAVE_TIFF
#include <tiffio.h>
#endif

#include "kvf/kvf.h"
#include "kvf_builder.h"
#include "kvfconvert_folder.h"
#include "png_decoding.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The library's decode of a whole file: its natural format and pixels.
struct Decoded {
    // Bytes a pixel as well as the format: the value is cast to and from KvfPixelFormat, and the
    // PAM checks below read 1 as grey, 3 as RGB and 4 as RGB with alpha.
    unsigned channels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Left empty when opening, querying or decoding fails, so an empty vector is the only sign of
    // failure a caller gets.
    Bytes pixels;
};

// A format of 0 stands for the picture's own natural format. Any other value asks the library to
// convert, which gives the tests their expected RGB or grey pixels. The result is tightly packed,
// width * height * channels bytes with no row padding.
Decoded decode_with_library(const Bytes& file, KvfPixelFormat format = KvfPixelFormat(0)) {
    Decoded out;
    KvfReader* reader = nullptr;
    if (kvf_create(nullptr, &reader) != KVF_OK) return out;
    KvfPictureInfo info{};
    if (kvf_open_memory(reader, file.data(), file.size()) == KVF_OK &&
        kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info) == KVF_OK) {
        out.channels = format != 0 ? unsigned(format) : info.natural_format;
        out.width = info.width;
        out.height = info.height;
        // The braces widen the width first, so the whole product is computed in size_t and not in
        // 32 bits.
        out.pixels.resize(size_t{info.width} * info.height * out.channels);
        if (kvf_decode(reader, KVF_PICTURE_IMAGE, KvfPixelFormat(out.channels), out.pixels.data(),
                       out.pixels.size(), nullptr) != KVF_OK) {
            // A failed decode may leave the buffer partly filled; clearing it keeps those bytes
            // from being taken for a picture.
            out.pixels.clear();
        }
    }
    // Reached whether or not the file opened, because the conditions above nest and do not return
    // early.
    kvf_close(reader);
    return out;
}

// A Netpbm file: its header's fields and the samples after it.
struct Netpbm {
    std::string magic;
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tuple_type;
    Bytes samples;
};

// PAM has a keyed header ended by ENDHDR, while PPM and PGM have three bare numbers after the
// magic; each branch sets `end` to the offset of the first sample. The samples are everything
// after that, so stray trailing bytes would show up as a pixel mismatch.
Netpbm read_netpbm(const Bytes& bytes) {
    Netpbm out;
    const std::string text(bytes.begin(), bytes.end());
    size_t end = 0;
    if (text.compare(0, 3, "P7\n") == 0) {
        out.magic = "P7";
        const size_t header_end = text.find("ENDHDR\n");
        // A PAM with no end to its header comes back with only its magic set, so the size and
        // sample checks fail.
        if (header_end == std::string::npos) return out;
        std::istringstream lines(text.substr(3, header_end - 3));
        std::string key;
        // Reads the header word by word. The value of a key not listed here is simply read as the
        // next key and matches nothing.
        while (lines >> key) {
            if (key == "WIDTH") lines >> out.width;
            if (key == "HEIGHT") lines >> out.height;
            if (key == "DEPTH") lines >> out.depth;
            if (key == "MAXVAL") lines >> out.maxval;
            if (key == "TUPLTYPE") lines >> out.tuple_type;
        }
        // 7 is the length of "ENDHDR\n", so the samples start right after its newline.
        end = header_end + 7;
    } else {
        std::istringstream header(text);
        header >> out.magic >> out.width >> out.height >> out.maxval;
        // These headers carry no depth, so it follows from the magic: three samples a pixel for
        // P6, one otherwise.
        out.depth = out.magic == "P6" ? 3 : 1;
        // Reading maxval stops on the byte after its last digit. For "P5\n3 2\n255\n" that is
        // offset 10, so the samples start at 11. Only one byte is skipped, since a sample may
        // itself have the value of a white-space character.
        end = static_cast<size_t>(header.tellg()) + 1; // one white-space byte
    }
    out.samples.assign(bytes.begin() + static_cast<long>(end), bytes.end());
    return out;
}

#ifdef KVF_HAVE_TIFF
// A TIFF read with libtiff: its pixels as RGB or RGBA (a palette expanded)
// and the tags kvfconvert writes.
struct TiffImage {
    bool ok = false;
    uint32_t width = 0, height = 0;
    // `extra` keeps 0 unless the file declares exactly one extra sample, whose kind it then holds.
    uint16_t samples = 0, photometric = 0, compression = 0, extra = 0;
    bool big = false;
    Bytes pixels; // `channels` a pixel: samples, or 3 for a palette
    unsigned channels = 0;
    std::string artist, description, date_time, software, document_name;
    float x_resolution = 0, y_resolution = 0;
    uint16_t resolution_unit = 0;
};

// An absent tag gives an empty string, so a test that expects text fails on a plain comparison.
// The text belongs to libtiff and is copied into the string here, before read_tiff closes the
// file.
std::string tag_text(TIFF* tiff, ttag_t tag) {
    const char* text = nullptr;
    return TIFFGetField(tiff, tag, &text) == 1 && text != nullptr ? text : "";
}

// Reads the tags first, then the pixels a row at a time. `ok` is true only if the file opened and
// every row was read; otherwise the pixels may be missing or cut short, so tests that depend on
// them check it first.
TiffImage read_tiff(const std::string& path) {
    TiffImage out;
    // The handlers are global to libtiff, so this silences its messages for the rest of the test
    // program; errors show through `ok` instead.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return out;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &out.height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &out.samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &out.photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &out.compression);
    // libtiff returns this tag as a count and a pointer to its own array, so the pointer is read
    // only when the call succeeds and the count is 1.
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count == 1) {
        out.extra = kinds[0];
    }
    out.big = TIFFIsBigTIFF(tiff) != 0;
    out.artist = tag_text(tiff, TIFFTAG_ARTIST);
    out.description = tag_text(tiff, TIFFTAG_IMAGEDESCRIPTION);
    out.date_time = tag_text(tiff, TIFFTAG_DATETIME);
    out.software = tag_text(tiff, TIFFTAG_SOFTWARE);
    out.document_name = tag_text(tiff, TIFFTAG_DOCUMENTNAME);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &out.x_resolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &out.y_resolution);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &out.resolution_unit);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // Both the photometric tag and a colour map are needed; the three pointers are used below only
    // when this is true.
    const bool palette = out.photometric == PHOTOMETRIC_PALETTE &&
                         TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1;
    out.channels = palette ? 3 : out.samples;
    // The row is indexed as one byte a sample with a pixel's samples side by side, so the reader
    // suits 8-bit contiguous images only.
    Bytes row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    out.ok = true;
    for (uint32_t y = 0; y < out.height && out.ok; ++y) {
        out.ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (uint32_t x = 0; x < out.width && out.ok; ++x) {
            if (palette) {
                const uint8_t i = row[x];
                // TIFF colour maps hold 16-bit values, and the high byte is the 8-bit colour. 200
                // comes back as 200 whether it was stored as 200 * 256 = 51200 or as 200 * 257 =
                // 51400.
                out.pixels.insert(out.pixels.end(), {uint8_t(red[i] >> 8), uint8_t(green[i] >> 8),
                                                     uint8_t(blue[i] >> 8)});
            } else {
                out.pixels.insert(out.pixels.end(), &row[size_t{x} * out.samples],
                                  &row[size_t{x} * out.samples] + out.samples);
            }
        }
    }
    TIFFClose(tiff);
    return out;
}
#endif

// Kept in r, g, b, a order; the fixture builders below write the bytes as b, g, r and then a, the
// order they have in the file.
struct Rgba {
    uint8_t r, g, b, a;
};

// Six colours, each its own alpha, 3 x 2.
const Rgba colours[6] = {{200, 10, 20, 255}, {30, 210, 40, 128},  {50, 60, 220, 0},
                         {250, 250, 10, 64}, {90, 100, 110, 200}, {5, 5, 5, 10}};

// Builds an uncompressed picture from `colours` in file order, so the descriptor decides where
// they end up on screen. Alpha needs all three arguments to agree: depth 32, a descriptor with the
// alpha bits (0x28 below) and `alpha` true. Pixels are written with 3 or 4 bytes only; a caller
// that wants 16 bits must replace them.
KvfFixture true_colour(unsigned depth, uint8_t descriptor, bool alpha) {
    KvfFixture f = alpha ? extended_fixture() : KvfFixture();
    f.header.image_type = 2;
    f.header.width = 3;
    f.header.height = 2;
    f.header.pixel_depth = static_cast<uint8_t>(depth);
    f.header.image_descriptor = descriptor;
    Bytes pixels;
    for (const Rgba& c : colours) {
        pixels.insert(pixels.end(), {c.b, c.g, c.r});
        if (depth == 32) pixels.push_back(c.a);
    }
    f.pixels = pixels;
    // The extension is touched only with alpha, because only extended_fixture() is relied on to
    // supply one.
    if (alpha) f.extension->alpha_attribute = 3;
    return f;
}

KvfFixture grey(uint8_t type) {
    KvfFixture f;
    f.header.image_type = type;
    f.header.width = 3;
    f.header.height = 2;
    f.header.pixel_depth = 8;
    // The run-length kind has repeats (three 7s, two 200s) and a single 90 between them, so it has
    // both runs and a lone pixel to encode. The second argument is the bytes a pixel.
    f.pixels = type == 11 ? run_length_packets({7, 7, 7, 90, 200, 200}, 1)
                          : Bytes{0, 40, 80, 120, 160, 255};
    return f;
}

// Colour-mapped: indices from `origin` into `length` entries of
// `entry_size` bits; the pixels pick entries 0, 1, 2, 3, 4, 5 of the map.
KvfFixture mapped(uint16_t origin, uint8_t entry_size, uint8_t depth, bool alpha) {
    KvfFixture f = alpha ? extended_fixture() : KvfFixture();
    f.header.image_type = 1;
    f.header.color_map_type = 1;
    f.header.color_map_origin = origin;
    f.header.color_map_length = 6;
    f.header.color_map_entry_size = entry_size;
    f.header.width = 3;
    f.header.height = 2;
    f.header.pixel_depth = depth;
    // Both values put the first stored row on top, so the pixels appear in stored order and the
    // test can expect the indices 0 to 5 in that order.
    f.header.image_descriptor = alpha ? 0x28 : 0x20;
    Bytes map, pixels;
    for (const Rgba& c : colours) {
        // The map holds six entries whatever the origin is; the origin only shifts the numbers the
        // pixels use to reach them.
        map.insert(map.end(), {c.b, c.g, c.r});
        if (entry_size == 32) map.push_back(c.a);
    }
    for (unsigned i = 0; i < 6; ++i) {
        pixels.push_back(static_cast<uint8_t>(origin + i));
        // 16-bit indices are stored low byte first: 300 is 0x012c, written as 0x2c, 0x01. With
        // depth 8 only the low byte exists, so origin + 5 must stay within 255.
        if (depth == 16) pixels.push_back(static_cast<uint8_t>((origin + i) >> 8));
    }
    f.color_map = map;
    f.pixels = pixels;
    if (alpha) f.extension->alpha_attribute = 3;
    return f;
}

struct Kind {
    const char* name;
    KvfFixture fixture;
    bool palette; // a palette PNG is expected
};

std::vector<Kind> picture_kinds() {
    KvfFixture rle = true_colour(24, 0x00, false);
    rle.header.image_type = 10;
    // Packs the bytes the 24-bit fixture already holds, 3 a pixel, so this kind shows the same
    // picture as the uncompressed bottom-up one.
    rle.pixels = run_length_packets(*rle.pixels, 3);
    return {
        {"grey", grey(3), false},
        {"grey, run-length", grey(11), false},
        {"true colour 24, bottom-up", true_colour(24, 0x00, false), false},
        {"true colour 24, top-right first", true_colour(24, 0x30, false), false},
        {"true colour 32 with alpha", true_colour(32, 0x28, true), false},
        {"true colour 16",
         [] {
             // true_colour writes 3 bytes a pixel here, so both the depth and the pixels are
             // replaced: twelve bytes, two for each of the six pixels.
             KvfFixture f = true_colour(24, 0x20, false);
             f.header.pixel_depth = 16;
             f.pixels =
                 Bytes{0x1f, 0x7c, 0xe0, 0x03, 0x1f, 0x00, 0xff, 0x7f, 0x00, 0x00, 0x10, 0x42};
             return f;
         }(),
         false},
        {"run-length true colour, bottom-up", rle, false},
        {"colour-mapped, 24-bit entries from origin 2", mapped(2, 24, 8, false), true},
        {"colour-mapped, 32-bit entries with alpha", mapped(0, 32, 8, true), true},
        {"colour-mapped, 16-bit indices from origin 300", mapped(300, 24, 16, false), true},
    };
}

class KvfconvertFormats : public KvfconvertFolder {};

// The decode's pixels with alpha composited on black and dropped.
Bytes on_black(const Decoded& d) {
    Bytes out;
    for (size_t i = 0; i < d.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            out.push_back(uint8_t((d.pixels[i + c] * d.pixels[i + 3] + 127) / 255));
    }
    return out;
}

// Each picture is converted to every format in turn and compared with one reference, the library's
// own decode. The output names repeat from kind to kind, so the tool must also replace files left
// by the previous round.
TEST_F(KvfconvertFormats, EveryKindOfPictureComesBackWithItsPixelsInEveryFormat) {
    for (const Kind& kind : picture_kinds()) {
        SCOPED_TRACE(kind.name);
        const Bytes file = build_kvf(kind.fixture);
        write_bytes(path("c.kvf"), file);
        const Decoded natural = decode_with_library(file);
        // Without this stop, a fixture the library rejects would leave nothing to compare the
        // outputs with.
        ASSERT_FALSE(natural.pixels.empty());

        // With neither -o nor -t the output is a PNG named after the input. Standard error must be
        // empty too, so an unexpected warning fails the test.
        RunResult r = run({"c.kvf"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const DecodedPng png = decode_png_file(path("c.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.palette_size != 0, kind.palette);
        EXPECT_EQ(png.channels, natural.channels);
        EXPECT_EQ(png.pixels, natural.pixels);
        if (kind.palette) {
            // Palette entry j is map entry j: the pixels pick 0 to 5.
            EXPECT_EQ(png.indices, (Bytes{0, 1, 2, 3, 4, 5}));
            // Transparency in a palette PNG sits in its tRNS chunk, which must be present only
            // when the map has alpha.
            EXPECT_EQ(png.has_trns, natural.channels == 4);
            // --rgb drops the palette but not the alpha: the map with alpha must still match its
            // 4-channel decode.
            r = run({"--rgb", "-o", "rgb.png", "c.kvf"});
            ASSERT_EQ(r.status, 0) << r.err;
            const DecodedPng rgb = decode_png_file(path("rgb.png"));
            EXPECT_EQ(rgb.palette_size, 0u);
            EXPECT_EQ(rgb.pixels, natural.pixels);
        }

        r = run({"-t", "pam", "c.kvf"});
        ASSERT_EQ(r.status, 0) << r.err;
        Netpbm pam = read_netpbm(read_bytes(path("c.pam")));
        EXPECT_EQ(pam.magic, "P7");
        EXPECT_EQ(pam.width, 3u);
        EXPECT_EQ(pam.height, 2u);
        EXPECT_EQ(pam.maxval, 255u);
        EXPECT_EQ(pam.depth, natural.channels);
        EXPECT_EQ(pam.tuple_type, natural.channels == 1   ? "GRAYSCALE"
                                  : natural.channels == 3 ? "RGB"
                                                          : "RGB_ALPHA");
        EXPECT_EQ(pam.samples, natural.pixels);

        const bool alpha = natural.channels == 4;
        r = run({"-o", "c.ppm", "c.kvf"});
        // PPM has no alpha channel, so the tool must refuse and not drop it silently. The second
        // run replaces `r`, and the checks below then serve both cases.
        if (alpha) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "kvfconvert: c.kvf: the image has alpha, which PPM cannot hold "
                             "(--flatten composites it on black)\n");
            r = run({"--flatten", "-o", "c.ppm", "c.kvf"});
        }
        ASSERT_EQ(r.status, 0) << r.err;
        Netpbm ppm = read_netpbm(read_bytes(path("c.ppm")));
        EXPECT_EQ(ppm.magic, "P6");
        // PPM always has three samples, so a grey picture is compared with the library's RGB
        // decode and not with its natural one.
        EXPECT_EQ(ppm.samples,
                  alpha ? on_black(natural) : decode_with_library(file, KVF_PIXELS_RGB).pixels);

        // --flatten is passed for every kind, which also shows that it is accepted and changes
        // nothing when there is no alpha. With alpha only the sample count is checked, as on_black
        // gives RGB and not grey.
        r = run({"-t", "pgm", "--flatten", "c.kvf"});
        ASSERT_EQ(r.status, 0) << r.err;
        Netpbm pgm = read_netpbm(read_bytes(path("c.pgm")));
        EXPECT_EQ(pgm.magic, "P5");
        if (!alpha) {
            EXPECT_EQ(pgm.samples, decode_with_library(file, KVF_PIXELS_GREY).pixels);
        }
        EXPECT_EQ(pgm.samples.size(), 6u);

#ifdef KVF_HAVE_TIFF
        r = run({"-o", "c.tiff", "c.kvf"});
        ASSERT_EQ(r.status, 0) << r.err;
        const TiffImage tiff = read_tiff(path("c.tiff"));
        ASSERT_TRUE(tiff.ok);
        EXPECT_EQ(tiff.compression, COMPRESSION_ADOBE_DEFLATE);
        EXPECT_FALSE(tiff.big);
        // A palette TIFF cannot carry alpha: a map with alpha gives RGBA.
        EXPECT_EQ(tiff.photometric == PHOTOMETRIC_PALETTE, kind.palette && !alpha);
        // Unassociated alpha means the colours are not multiplied by it, which is why the pixels
        // can equal the library's decode directly.
        if (alpha) {
            EXPECT_EQ(tiff.extra, EXTRASAMPLE_UNASSALPHA);
        }
        // The writer may store the natural channels or expand them to RGB; the expected pixels are
        // picked to match what the file holds.
        EXPECT_EQ(tiff.pixels, tiff.channels == natural.channels
                                   ? natural.pixels
                                   : decode_with_library(file, KVF_PIXELS_RGB).pixels);
#endif
    }
}

// The sources lie outside the test's folder, so each run names its output with -o to keep the
// results inside it.
TEST_F(KvfconvertFormats, TheSamplesComeBackWithTheirPixelsInEveryFormat) {
    for (const char* sample : {"truecolor", "colormapped", "extended"}) {
        SCOPED_TRACE(sample);
        const std::string source = std::string(SAMPLES_DIR) + "/" + sample + ".kvf";
        const Decoded natural = decode_with_library(read_bytes(source));
        RunResult r = run({"-o", "s.png", source});
        ASSERT_EQ(r.status, 0) << r.err;
        const DecodedPng png = decode_png_file(path("s.png"));
        EXPECT_EQ(png.palette_size != 0, std::string(sample) == "colormapped");
        EXPECT_EQ(png.pixels, natural.pixels);
        r = run({"-o", "s.pam", source});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_netpbm(read_bytes(path("s.pam"))).samples, natural.pixels);
#ifdef KVF_HAVE_TIFF
        r = run({"-o", "s.tif", source});
        ASSERT_EQ(r.status, 0) << r.err;
        const TiffImage tiff = read_tiff(path("s.tif"));
        EXPECT_EQ(tiff.pixels, natural.pixels);
#endif
    }
}

#ifdef KVF_HAVE_TIFF
// Sets each metadata field by hand and checks the tag it ends up in, including how the date,
// version and comment lines are put together.
TEST_F(KvfconvertFormats, TheTiffCarriesTheMetadataInItsTags) {
    KvfFixture f = true_colour(24, 0x20, false);
    f.extended = true;
    // true_colour without alpha brings no extension, so one is created here before its fields are
    // set.
    f.extension = KvfFixtureExtension{};
    f.extension->author_name = "Ana Author";
    // The comment lines are joined with a newline, and the unused ones after them must add nothing
    // to the description.
    f.extension->author_comments[0] = "first line";
    f.extension->author_comments[1] = "second \xc3\xa9";
    f.extension->save_year = 1999;
    f.extension->save_month = 12;
    f.extension->save_day = 31;
    f.extension->save_hour = 23;
    f.extension->save_minute = 59;
    // A one-digit second shows the zero padding: 7 must come out as 07.
    f.extension->save_second = 7;
    f.extension->job_name = "the job";
    f.extension->software_id = "Painter";
    // The version counts in hundredths: 410 with the letter b becomes "4.10b".
    f.extension->software_version = 410;
    f.extension->software_version_letter = 'b';
    f.extension->aspect_numerator = 4;
    f.extension->aspect_denominator = 3;
    // An image id is set beside the job name; the document name checked below must be the job
    // name.
    f.image_id = {'i', 'd'};
    write_kvf(path("m.kvf"), f);
    const RunResult r = run({"-t", "tiff", "m.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // -t tiff names its output .tif, while the other test's .tiff came from its own -o.
    const TiffImage tiff = read_tiff(path("m.tif"));
    ASSERT_TRUE(tiff.ok);
    EXPECT_EQ(tiff.artist, "Ana Author");
    EXPECT_EQ(tiff.description, "first line\nsecond \xc3\xa9");
    EXPECT_EQ(tiff.date_time, "1999:12:31 23:59:07");
    EXPECT_EQ(tiff.software, "Painter 4.10b");
    EXPECT_EQ(tiff.document_name, "the job");
    // A pixel 4 wide to 3 high: fewer pixels a unit across than down.
    EXPECT_EQ(tiff.x_resolution, 3.0f);
    EXPECT_EQ(tiff.y_resolution, 4.0f);
    // With no unit, the two resolutions give only the pixel's shape and claim no real size.
    EXPECT_EQ(tiff.resolution_unit, RESUNIT_NONE);
}

TEST_F(KvfconvertFormats, TheTiffLevelIsHonouredAndStandardOutputTakesATiff) {
    KvfFixture f = true_colour(24, 0x20, false);
    f.header.width = 200;
    f.header.height = 50;
    Bytes pixels;
    // A repeating, highly compressible picture of 200 * 50 * 3 = 30000 bytes, so that level 9 can
    // come in below a quarter of the uncompressed size.
    for (int i = 0; i < 200 * 50; ++i)
        pixels.insert(pixels.end(), {uint8_t(i % 7), uint8_t(i / 200), 9});
    f.pixels = pixels;
    write_kvf(path("l.kvf"), f);
    ASSERT_EQ(run({"--level", "0", "-o", "none.tif", "l.kvf"}).status, 0);
    ASSERT_EQ(run({"--level", "9", "-o", "best.tif", "l.kvf"}).status, 0);
    // Level 0 must give a TIFF tagged as uncompressed, not deflate data with nothing compressed.
    EXPECT_EQ(read_tiff(path("none.tif")).compression, COMPRESSION_NONE);
    EXPECT_LT(read_bytes(path("best.tif")).size(), read_bytes(path("none.tif")).size() / 4);
    EXPECT_EQ(read_tiff(path("best.tif")).pixels, read_tiff(path("none.tif")).pixels);
    // Through a pipe, which libtiff cannot seek: the same bytes.
    const RunResult r = run({"-t", "tiff", "--level", "9", "-o", "-", "l.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), read_bytes(path("best.tif")));
}
#endif

TEST_F(KvfconvertFormats, ThePngLevelChangesTheSizeNotThePixels) {
    KvfFixture f = true_colour(24, 0x20, false);
    f.header.width = 256;
    f.header.height = 64;
    Bytes pixels;
    // The first byte climbs from 0 to 255 along each 256-pixel row and the second is the row
    // number, so the data is regular and compresses well.
    for (int i = 0; i < 256 * 64; ++i)
        pixels.insert(pixels.end(), {uint8_t(i), uint8_t(i / 256), 3});
    f.pixels = pixels;
    write_kvf(path("l.kvf"), f);
    ASSERT_EQ(run({"--level", "0", "-o", "0.png", "l.kvf"}).status, 0);
    ASSERT_EQ(run({"--fast", "-o", "1.png", "l.kvf"}).status, 0);
    ASSERT_EQ(run({"--level=9", "-o", "9.png", "l.kvf"}).status, 0);
    const size_t stored = read_bytes(path("0.png")).size();
    // 256 * 64 * 3 = 49152 bytes of pixels; a level 0 file must be larger, as PNG adds a filter
    // byte to each row and its chunks around them.
    EXPECT_GT(stored, size_t{256} * 64 * 3);
    EXPECT_LT(read_bytes(path("1.png")).size(), stored / 4);
    // Equal sizes are allowed, since a higher level does not promise a smaller file.
    EXPECT_LE(read_bytes(path("9.png")).size(), read_bytes(path("1.png")).size());
    EXPECT_EQ(decode_png_file(path("0.png")).pixels, decode_png_file(path("9.png")).pixels);
}

// Compares the whole stream, so any message mixed into standard output would fail it. The expected
// samples contain a zero byte, so their string is built with an explicit length of 6; without it
// the string would end after three samples.
TEST_F(KvfconvertFormats, NetpbmStreamsToStandardOutput) {
    write_kvf(path("g.kvf"), grey(3));
    const RunResult r = run({"-t", "pgm", "-o", "-", "g.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Stored bottom row first.
    EXPECT_EQ(r.out, std::string("P5\n3 2\n255\n") + std::string("\x78\xa0\xff\x00\x28\x50", 6));
}

TEST_F(KvfconvertFormats, AFullDeviceIsNamedWithItsCauseInEveryFormat) {
    // /dev/full is a Linux device on which every write fails for lack of space; systems without it
    // skip the test.
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    write_kvf(path("g.kvf"), true_colour(24, 0x20, false));
    // Each pair is the -t argument and the name the error message uses for that format.
    const char* formats[][2] = {{"png", "PNG"},
#ifdef KVF_HAVE_TIFF
                                {"tiff", "TIFF"},
#endif
                                {"pam", "PAM"},
                                {"ppm", "PPM"},
                                {"kvf", "KVF file"}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format[0]);
        // The device's name has no extension to tell the format, so -t has to give it.
        const RunResult r = run({"-t", format[0], "-o", "/dev/full", "g.kvf"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("kvfconvert: /dev/full: cannot write the ") + format[1] +
                             ": No space left on device\n");
    }
}

// Over a file-size limit every format's write fails with its cause and
// leaves nothing in the folder, no temporary file either.
TEST_F(KvfconvertFormats, AWriteErrorLeavesNothingInEveryFormatUnderResourceLimits) {
    KvfFixture f = true_colour(24, 0x20, false);
    f.header.width = 300;
    f.header.height = 300;
    Bytes pixels(300 * 300 * 3);
    // A fixed seed gives the same noise on every run; the unsigned arithmetic wraps by definition.
    // Noise hardly compresses, so the 270000 bytes stay far above the limit even as PNG or TIFF.
    uint32_t noise = 5;
    for (uint8_t& b : pixels) {
        noise = noise * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(noise >> 16);
    }
    f.pixels = pixels;
    write_kvf(path("n.kvf"), f);
    const char* formats[][2] = {{"png", "PNG"},
#ifdef KVF_HAVE_TIFF
                                {"tiff", "TIFF"},
#endif
                                {"pam", "PAM"},
                                {"kvf", "KVF file"}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format[0]);
        mkdir(path("out").c_str(), 0755);
        RunOptions options;
        // 20480 bytes: enough for a write to begin and then fail partway. Status 1 with "File too
        // large" also shows that the program reports the error itself and is not ended by the
        // SIGXFSZ signal that a file-size limit can raise.
        options.file_size_limit = 20 * 1024;
        const RunResult r = run({"-t", format[0], "-d", "out", "n.kvf"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("cannot write the ") + format[1] + ": File too large"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(folder_listing(path("out")), "");
        // Removed so that the next format starts with an empty folder and its listing shows only
        // its own leftovers.
        remove_tree(path("out"));
    }
}

TEST_F(KvfconvertFormats, AnIndexOutsideTheMapGivesAnRgbPngWithOneWarning) {
    // The map covers indices 2 to 7, so the 40 put into the first pixel has no entry. A palette
    // PNG could not show that pixel as opaque black without an entry for it, so RGB is expected
    // where the same fixture unaltered gives a palette.
    KvfFixture f = mapped(2, 24, 8, false);
    (*f.pixels)[0] = 40;
    write_kvf(path("c.kvf"), f);
    const RunResult r = run({"c.kvf"});
    // The bad index is only a warning: the file is still written and the status stays 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kvfconvert: c.kvf: warning: 1 pixel with a colour index outside the colour "
                     "map (the first: 40) drawn opaque black\n");
    const DecodedPng png = decode_png_file(path("c.png"));
    EXPECT_EQ(png.palette_size, 0u);
    EXPECT_EQ(png.channels, 3u);
}

TEST_F(KvfconvertFormats, CommandLinesThatNameNoFormatWeWriteAreUsageErrors) {
    write_kvf(path("c.kvf"), grey(3));
    struct Case {
        // The arguments as typed, and below them only the middle of the message; the loop adds the
        // program's name and the hint about --help.
        std::vector<std::string> arguments;
        std::string error;
    };
    // Some cases name a folder "out" that this test does not create, so the options have to be
    // refused before the destination matters.
    const Case cases[] = {
        {{"-o", "out.jpg", "c.kvf"}, "kvfconvert does not write .jpg files (out.jpg)"},
        {{"-o", "out.WEBP", "c.kvf"}, "kvfconvert does not write .WEBP files (out.WEBP)"},
        {{"-t", "jpeg", "c.kvf"},
         "unknown output format 'jpeg' (png, kvf, "
#ifdef KVF_HAVE_TIFF
         "tiff, "
#endif
         "pam, ppm or pgm)"},
        {{"-t", "pam", "-o", "x.png", "c.kvf"}, "-t PAM contradicts the name x.png"},
        {{"--level", "10", "c.kvf"}, "--level takes 0 to 9, not '10'"},
        {{"--level", "x", "c.kvf"}, "--level takes 0 to 9, not 'x'"},
        {{"--level", "3", "--fast", "c.kvf"}, "--fast and --level cannot be used together"},
        {{"--level", "3", "-t", "pam", "c.kvf"}, "--level is for PNG and TIFF output, not PAM"},
        {{"--fast", "-o", "x.kvf", "c.kvf"}, "--fast is for PNG and TIFF output, not KVF"},
        {{"--rle", "-o", "x.png", "c.kvf"},
         "--rle, --uncompressed, --stamp and --no-stamp are for KVF output, not PNG"},
        {{"--rle", "--uncompressed", "-t", "kvf", "-d", "out", "c.kvf"},
         "--rle and --uncompressed cannot be used together"},
        {{"--flatten", "-t", "kvf", "-d", "out", "c.kvf"},
         "--flatten is for PNG, TIFF, PAM, PPM and PGM output, not KVF"},
        {{"--rgb", "-t", "ppm", "c.kvf"}, "--rgb is for PNG and TIFF output, not PPM"},
        {{"--partial", "-t", "pam", "c.kvf"}, "--partial is for PNG output, not PAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const RunResult r = run(c.arguments);
        // Usage errors end with 2, while a conversion that fails ends with 1, as in the two runs
        // after this loop.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "kvfconvert: " + c.error + "; try 'kvfconvert --help'\n");
        EXPECT_EQ(r.out, "");
    }
    // A KVF file converted to KVF needs -o or -d: never written onto its
    // own name, nor beside it.
    RunResult r = run({"-t", "kvf", "c.kvf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvfconvert: c.kvf: the output c.kvf is the file itself\n");
    // KVF content under another extension: the default output would be d.kvf, a different name, so
    // the check for writing onto the input itself does not catch it and a separate refusal is
    // needed.
    write_kvf(path("d.ozl"), grey(3));
    r = run({"-t", "kvf", "d.ozl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvfconvert: d.ozl: a KVF file converted to KVF needs -o or -d\n");
    EXPECT_FALSE(file_exists(path("d.kvf")));
}

} // namespace
