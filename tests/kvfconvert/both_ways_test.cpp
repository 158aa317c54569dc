// kvfconvert both ways: PNGs made here (every colour type, 16 bits,
// interlaced, with text, pHYs and gAMA) converted to KVF and back with
// their pixels and text; KVF files re-encoded keeping every record and the
// stored pixels; the complete rows of a cut run-length file saved with
// --partial.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "kvf/kvf.h"
#include "kvf_builder.h"
#include "kvfconvert_folder.h"
#include "png_decoding.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TestText {
    // Not owned: the characters must outlive the writing of the PNG, as the string literals used
    // here do.
    const char* keyword;
    std::string text;
};

// A PNG to be written by libpng: its rows as libpng takes them.
struct TestPng {
    // The defaults describe an 8-bit RGB picture whose rows take 4 * 3 * 3 = 36 bytes, the size
    // that several tests pass to counting_rows.
    uint32_t width = 4;
    uint32_t height = 3;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    Bytes rows; // packed, height rows
    std::vector<png_color> palette;
    // One alpha value for each palette entry from the first on. It may be shorter than the
    // palette: the entries left over are opaque.
    Bytes trns;
    std::vector<TestText> texts;
    // phys_x of 0 means that no pHYs chunk is written, whatever phys_y holds.
    uint32_t phys_x = 0, phys_y = 0;
    uint32_t gamma = 0; // gAMA's value, 0: none
};

// Samples in one pixel, needed to find the length of a row. A palette pixel counts as one sample,
// its index; the default case is RGB with alpha.
unsigned samples_of(int color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

// Returns false if the file cannot be opened, if libpng reports an error or if the last flush
// fails, so callers must check the result before they use the file.
bool write_png_file_for_test(const std::string& path, const TestPng& p) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. png, info and file are set before it
    // and not changed until the clean-up, so their values still hold after the jump, and the
    // locals made further down own nothing that the jump could lose.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, p.bit_depth, p.color_type,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) {
        png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
    }
    if (!p.trns.empty()) {
        // The null last argument is the single transparent colour, which only grey and RGB
        // pictures use.
        png_set_tRNS(png, info, p.trns.data(), static_cast<int>(p.trns.size()), nullptr);
    }
    for (const TestText& t : p.texts) {
        // libpng copies the keyword and the text, so this chunk may go at the end of each turn.
        // Repeated calls append, which keeps the order of p.texts.
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(t.keyword);
        chunk.text = const_cast<char*>(t.text.c_str());
        chunk.text_length = t.text.size();
        png_set_text(png, info, &chunk, 1);
    }
    // The unit is left unknown, so the two numbers give only the shape of a pixel and not its
    // size.
    if (p.phys_x != 0) png_set_pHYs(png, info, p.phys_x, p.phys_y, PNG_RESOLUTION_UNKNOWN);
    if (p.gamma != 0) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(p.gamma));
    png_write_info(png, info);
    // Right for depths of 8 and 16 only: a smaller depth would divide to 0. For 16-bit RGB 4
    // pixels wide it gives 4 * 3 * 2 = 24 bytes.
    const size_t row_bytes = p.width * samples_of(p.color_type) * (p.bit_depth / 8);
    // 7 passes for Adam7 and 1 without interlacing. Every pass is given all the full rows, and
    // libpng picks from them the pixels that belong to the pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < p.height; ++y) {
            png_write_row(png, const_cast<uint8_t*>(p.rows.data() + y * row_bytes));
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a failed write may show only here.
    return std::fclose(file) == 0;
}

// Byte i is i * step + 3, cut to 8 bits: step 7 gives 3, 10, 17, 24. With an odd step no value
// repeats within 256 bytes, so swapped channels or shifted pixels show up in a comparison.
Bytes counting_rows(size_t count, uint8_t step) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * step + 3);
    return bytes;
}

// What the library reads of a KVF file.
struct KvfRead {
    // True only if the main picture was decoded. After a failed open the other members keep their
    // defaults; after a failed decode they are still filled in, so tests check ok before they
    // trust stored.
    bool ok = false;
    KvfHeader header{};
    bool extended = false;
    KvfExtensionArea extension{};
    std::string image_id;
    Bytes stored; // the pixels as stored, top row first
    Bytes map;    // stored entries
    Bytes stamp;  // stored, or empty
    // Both stay 0 when the file has no stamp, which is how the tests recognise that case.
    uint32_t stamp_width = 0, stamp_height = 0;
    std::vector<std::pair<uint16_t, Bytes>> developer;
    bool has_scan_lines = false;
    KvfVerdict verdict = KVF_VERDICT_VALID;
};

// Opens the file from memory and copies out all that the tests compare. The file's bytes live
// until after kvf_close, and nothing in the result points into the reader, so the result can
// outlive it.
KvfRead read_kvf(const std::string& path) {
    KvfRead out;
    const Bytes file = read_bytes(path);
    KvfReader* reader = nullptr;
    kvf_create(nullptr, &reader);
    if (kvf_open_memory(reader, file.data(), file.size()) != KVF_OK ||
        kvf_header(reader) == nullptr) {
        kvf_close(reader);
        return out;
    }
    out.header = *kvf_header(reader);
    out.verdict = kvf_verdict(reader);
    // Judged by the footer alone; the extension area is asked for separately and may be missing
    // even then.
    out.extended = kvf_footer(reader) != nullptr;
    if (kvf_extension(reader) != nullptr) out.extension = *kvf_extension(reader);
    size_t id_length = 0;
    if (const uint8_t* id = kvf_image_id(reader, &id_length)) {
        // Copied by length and not up to a zero, because an image ID may hold zero bytes, as the
        // one in full_fixture does.
        out.image_id.assign(reinterpret_cast<const char*>(id), id_length);
    }
    // Rounded up to whole bytes: 15 bits take 2 bytes and 24 bits take 3.
    const unsigned pixel_bytes = (out.header.pixel_depth + 7u) / 8u;
    // The size_t makes the product a wide one before the first multiplication, so large dimensions
    // do not overflow on the way.
    out.stored.resize(size_t{out.header.width} * out.header.height * pixel_bytes);
    out.ok = kvf_decode(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_STORED, out.stored.data(),
                        out.stored.size(), nullptr) == KVF_OK;
    if (out.header.color_map_length != 0) {
        out.map.resize(size_t{out.header.color_map_length} *
                       ((out.header.color_map_entry_size + 7u) / 8u));
        kvf_decode_color_map(reader, KVF_PIXELS_STORED, out.map.data(), out.map.size());
    }
    KvfPictureInfo stamp{};
    if (kvf_picture_info(reader, KVF_PICTURE_STAMP, &stamp) == KVF_OK) {
        out.stamp_width = stamp.width;
        out.stamp_height = stamp.height;
        // Stamp pixels have the depth of the main picture, so the same number of bytes a pixel
        // applies.
        out.stamp.resize(size_t{stamp.width} * stamp.height * pixel_bytes);
        kvf_decode(reader, KVF_PICTURE_STAMP, KVF_PIXELS_STORED, out.stamp.data(), out.stamp.size(),
                   nullptr);
    }
    uint32_t entries = 0;
    if (kvf_developer_entries(reader, &entries) == KVF_OK) {
        for (uint32_t i = 0; i < entries; ++i) {
            KvfDeveloperEntry entry{};
            kvf_developer_entry(reader, i, &entry);
            Bytes bytes(entry.size);
            kvf_developer_bytes(reader, i, bytes.data(), bytes.size());
            // Kept in directory order with tag and bytes, so comparing two of these lists also
            // compares the number of entries, their sizes and their order.
            out.developer.emplace_back(entry.tag, bytes);
        }
    }
    const uint32_t* offsets = nullptr;
    size_t count = 0;
    // Only the presence of a readable table is recorded. The offsets themselves change when a
    // picture is packed differently, so they could not be compared between input and output.
    out.has_scan_lines = kvf_scan_line_table(reader, &offsets, &count) == KVF_OK;
    kvf_close(reader);
    return out;
}

class KvfconvertBothWays : public KvfconvertFolder {};

// No two entries are alike, and the first three have different red, green and blue, so a wrong
// index or a swapped channel changes the pixels.
std::vector<png_color> four_colours() {
    return {{10, 20, 30}, {200, 100, 0}, {0, 255, 7}, {90, 90, 90}};
}

// One PNG with what is expected of it at each stage: the header fields of the KVF file made from
// it, then the channels and 8-bit pixels of the PNG made from that KVF file.
struct PngCase {
    const char* name;
    TestPng png;
    uint8_t kvf_type;
    uint8_t kvf_depth;
    uint8_t attribute_bits;
    unsigned back_channels; // of the PNG made from the KVF file
    Bytes back_pixels;
    std::string warning; // after "kvfconvert: p.png: ", or ""
};

std::vector<PngCase> png_cases() {
    std::vector<PngCase> cases;
    TestPng grey;
    grey.color_type = PNG_COLOR_TYPE_GRAY;
    grey.rows = counting_rows(12, 21);
    cases.push_back({"grey", grey, 11, 8, 0, 1, grey.rows, ""});

    TestPng grey_alpha;
    grey_alpha.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey_alpha.rows = counting_rows(24, 11);
    // Grey with alpha becomes a 32-bit true-colour picture, so it comes back as RGBA with the grey
    // repeated: the first pixel, 3 and 14, is expected as 3, 3, 3, 14.
    Bytes rgba_of_grey;
    for (size_t i = 0; i < 24; i += 2) {
        const uint8_t v = grey_alpha.rows[i];
        rgba_of_grey.insert(rgba_of_grey.end(), {v, v, v, grey_alpha.rows[i + 1]});
    }
    cases.push_back({"grey and alpha", grey_alpha, 10, 32, 8, 4, rgba_of_grey, ""});

    TestPng rgb;
    rgb.rows = counting_rows(36, 7);
    cases.push_back({"RGB", rgb, 10, 24, 0, 3, rgb.rows, ""});

    TestPng rgba;
    rgba.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = counting_rows(48, 5);
    cases.push_back({"RGBA", rgba, 10, 32, 8, 4, rgba.rows, ""});

    TestPng palette;
    palette.color_type = PNG_COLOR_TYPE_PALETTE;
    palette.palette = four_colours();
    palette.rows = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    // The pixels expected back are the colours looked up in the palette: index 0 gives 10, 20, 30.
    // The indices are checked separately by the test.
    Bytes palette_rgb;
    for (uint8_t i : palette.rows) {
        const png_color& c = palette.palette[i];
        palette_rgb.insert(palette_rgb.end(), {c.red, c.green, c.blue});
    }
    cases.push_back({"palette", palette, 9, 8, 0, 3, palette_rgb, ""});

    TestPng palette_alpha = palette;
    // Three values for four colours, on purpose: index 3 has no alpha of its own and must come
    // back as 255.
    palette_alpha.trns = {255, 0, 128};
    Bytes palette_rgba;
    for (uint8_t i : palette.rows) {
        const png_color& c = palette.palette[i];
        palette_rgba.insert(palette_rgba.end(),
                            {c.red, c.green, c.blue, i < 3 ? palette_alpha.trns[i] : uint8_t{255}});
    }
    cases.push_back({"palette with tRNS", palette_alpha, 9, 8, 8, 4, palette_rgba, ""});

    TestPng sixteen;
    sixteen.bit_depth = 16;
    sixteen.rows = counting_rows(72, 13);
    Bytes high_bytes;
    // PNG stores the high byte of a 16-bit sample first, so the even positions are the expected
    // 8-bit values: the sample 3, 16 becomes 3.
    for (size_t i = 0; i < 72; i += 2) high_bytes.push_back(sixteen.rows[i]);
    cases.push_back({"16-bit RGB", sixteen, 10, 24, 0, 3, high_bytes,
                     "warning: 16-bit samples reduced to 8 bits"});

    TestPng interlaced;
    // 9 x 10 pixels of 3 bytes make 270. In the default 4 x 3 size some Adam7 passes would be
    // empty; here each of the seven has pixels.
    interlaced.width = 9;
    interlaced.height = 10;
    interlaced.interlaced = true;
    interlaced.rows = counting_rows(270, 3);
    cases.push_back({"interlaced RGB", interlaced, 10, 24, 0, 3, interlaced.rows, ""});
    return cases;
}

TEST_F(KvfconvertBothWays, EveryKindOfPngBecomesKvfAndComesBackWithItsPixels) {
    for (const PngCase& c : png_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_png_file_for_test(path("p.png"), c.png));
        RunResult r = run({"p.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole error output is compared, so an unexpected warning fails the case as much as a
        // missing one.
        EXPECT_EQ(r.err, c.warning.empty() ? "" : "kvfconvert: p.png: " + c.warning + "\n");
        const KvfRead kvf = read_kvf(path("p.kvf"));
        ASSERT_TRUE(kvf.ok);
        EXPECT_EQ(kvf.verdict, KVF_VERDICT_VALID);
        EXPECT_EQ(kvf.header.image_type, c.kvf_type);
        EXPECT_EQ(kvf.header.pixel_depth, c.kvf_depth);
        EXPECT_EQ(kvf.header.image_descriptor & 0x0f, c.attribute_bits);
        // The extension area has to agree with the descriptor's attribute bits on whether there is
        // alpha.
        EXPECT_EQ(kvf.extension.alpha_attribute, c.attribute_bits != 0 ? 3 : 0);
        EXPECT_GT(kvf.stamp_width, 0u); // a stamp by default
        if (c.png.color_type == PNG_COLOR_TYPE_PALETTE) {
            // Transparency is carried in the colour map: its entries grow from 24 to 32 bits while
            // the pixels stay 8-bit indices.
            EXPECT_EQ(kvf.header.color_map_entry_size, c.png.trns.empty() ? 24 : 32);
            // Indices have no channel order, so the stored bytes can be compared with the PNG's
            // rows directly. The other kinds are compared after the way back.
            EXPECT_EQ(kvf.stored, c.png.rows);
        }

        r = run({"-o", "back.png", "p.kvf"});
        ASSERT_EQ(r.status, 0) << r.err;
        const DecodedPng back = decode_png_file(path("back.png"));
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.channels, c.back_channels);
        EXPECT_EQ(back.pixels, c.back_pixels);
        if (c.png.color_type == PNG_COLOR_TYPE_PALETTE) {
            // The same colours are not enough: the PNG must be a palette picture again, with each
            // pixel keeping its index.
            EXPECT_EQ(back.indices, c.png.rows);
        }
    }
}

TEST_F(KvfconvertBothWays, TheTextKeywordsPhysAndGammaSurviveTheRoundTrip) {
    TestPng p;
    p.rows = counting_rows(36, 7);
    // The order matters, because the loop at the end compares the texts that come back by
    // position.
    p.texts = {{"Author", "Ana Author"},
               {"Comment", "first line\nsecond line"},
               {"Creation Time", "2024-05-06T07:08:09"},
               {"Software", "Painter 4.10b"},
               {"Title", "the job"},
               {"Description", "an image id"}};
    p.phys_x = 3; // pixels a unit across: a pixel 4 wide to 3 high
    p.phys_y = 4;
    p.gamma = 45455;
    ASSERT_TRUE(write_png_file_for_test(path("p.png"), p));
    // Both options go against what a PNG gets by default, which is run-length packing and a stamp;
    // the type and stamp width checks below rely on them.
    RunResult r = run({"--uncompressed", "--no-stamp", "-o", "k.kvf", "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const KvfRead kvf = read_kvf(path("k.kvf"));
    EXPECT_EQ(kvf.header.image_type, 2);
    EXPECT_EQ(kvf.stamp_width, 0u);
    EXPECT_STREQ(kvf.extension.author_name, "Ana Author");
    // The line break in the PNG's one comment separates the lines of the KVF comment field.
    EXPECT_STREQ(kvf.extension.author_comments[0], "first line");
    EXPECT_STREQ(kvf.extension.author_comments[1], "second line");
    EXPECT_EQ(kvf.extension.save_year, 2024);
    EXPECT_EQ(kvf.extension.save_month, 5);
    EXPECT_EQ(kvf.extension.save_second, 9);
    EXPECT_STREQ(kvf.extension.software_id, "Painter");
    // The version is held in hundredths: 4.10 becomes 4 * 100 + 10 = 410, and the letter has its
    // own field.
    EXPECT_EQ(kvf.extension.software_version, 410);
    EXPECT_EQ(kvf.extension.software_version_letter, 'b');
    EXPECT_STREQ(kvf.extension.job_name, "the job");
    // KVF's extension area is not used for this one: the Description text travels as the image ID.
    EXPECT_EQ(kvf.image_id, "an image id");
    // 3 pixels a unit across and 4 down make a pixel 1/3 wide and 1/4 high, a ratio of 4 to 3, so
    // the two numbers change places.
    EXPECT_EQ(kvf.extension.aspect_numerator, 4);
    EXPECT_EQ(kvf.extension.aspect_denominator, 3);
    // KVF's gamma is the inverse of gAMA's: 100000 / 45455, about 2.2.
    ASSERT_NE(kvf.extension.gamma_denominator, 0);
    // The tolerance rules out a coarse fraction: 22 / 10 is about 0.00002 away from 2.199978 and
    // would fail.
    EXPECT_NEAR(double(kvf.extension.gamma_numerator) / kvf.extension.gamma_denominator,
                100000.0 / 45455, 1e-6);

    r = run({"-o", "back.png", "k.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    const DecodedPng back = decode_png_file(path("back.png"));
    // Stops the test on a different count, since the loop indexes both lists; it also shows that
    // no text was added on the way.
    ASSERT_EQ(back.texts.size(), p.texts.size());
    for (size_t i = 0; i < p.texts.size(); ++i) {
        EXPECT_EQ(back.texts[i].keyword, p.texts[i].keyword);
        EXPECT_EQ(back.texts[i].text, p.texts[i].text);
    }
    EXPECT_EQ(back.phys_x, 3u);
    EXPECT_EQ(back.phys_y, 4u);
    // Although the value went through its inverse as a fraction, it has to come back exactly.
    EXPECT_EQ(back.gamma, 45455u);
    EXPECT_EQ(back.pixels, p.rows);
}

TEST_F(KvfconvertBothWays, ATextTooLongForItsFieldIsCutAtACharacterWithAWarning) {
    TestPng p;
    p.rows = counting_rows(36, 7);
    // 39 ASCII bytes, then a 2-byte character that would end at byte 41.
    p.texts = {{"Author", std::string(39, 'a') + "\xc3\xa9" + "zz"},
               {"Creation Time", "Mon, 06 May 2024 07:08:09 GMT"},
               {"Comment", "1\n2\n3\n4\n5"}};
    ASSERT_TRUE(write_png_file_for_test(path("p.png"), p));
    const RunResult r = run({"p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so the date in its second notation must be understood without
    // a warning.
    EXPECT_EQ(r.err, "kvfconvert: p.png: warning: the text for the author name is longer than its "
                     "40 bytes: cut\n"
                     "kvfconvert: p.png: warning: the comment has more than 4 lines: the rest is "
                     "cut\n");
    const KvfRead kvf = read_kvf(path("p.kvf"));
    // The field would have room for a 40th byte, but that is only the first half of the two-byte
    // character, so the cut falls before it.
    EXPECT_EQ(std::string(kvf.extension.author_name), std::string(39, 'a'));
    EXPECT_EQ(kvf.extension.save_day, 6);
    // The time is stated in GMT and is stored without a shift to local time.
    EXPECT_EQ(kvf.extension.save_hour, 7);
    // The fourth line is the last to be kept; the fifth is what the second warning is about.
    EXPECT_STREQ(kvf.extension.author_comments[3], "4");
}

TEST_F(KvfconvertBothWays, APngOnStandardInputBecomesKvf) {
    TestPng p;
    p.rows = counting_rows(36, 7);
    ASSERT_TRUE(write_png_file_for_test(path("p.png"), p));
    const Bytes png = read_bytes(path("p.png"));
    RunOptions options;
    // Built from iterators, so the zero bytes inside the PNG are kept.
    options.input = std::string(png.begin(), png.end());
    // Standard input has no file name, so only the bytes tell that this is a PNG; the output needs
    // -o for its name.
    const RunResult r = run({"-o", "in.kvf", "-"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const KvfRead kvf = read_kvf(path("in.kvf"));
    ASSERT_TRUE(kvf.ok);
    EXPECT_EQ(kvf.header.pixel_depth, 24);
}

TEST_F(KvfconvertBothWays, APngThatLibpngRefusesIsNamedAndLeavesNothing) {
    // The signature and the start of IHDR are right, so the file is taken for a PNG; libpng then
    // fails on the zeros that fill it up to 40 bytes.
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    bytes.resize(40, 0);
    write_bytes(path("bad.png"), bytes);
    const RunResult r = run({"bad.png"});
    EXPECT_EQ(r.status, 1);
    // Only the start of the message is compared, as what follows is libpng's own wording.
    EXPECT_EQ(r.err.rfind("kvfconvert: bad.png: cannot read the PNG: ", 0), 0u) << r.err;
    EXPECT_FALSE(file_exists(path("bad.kvf")));
    // Wider than a KVF file can be: refused before any row is read.
    TestPng wide;
    // One more than 65535, the largest number that 16 bits hold. A single grey row keeps the file
    // small.
    wide.width = 65536;
    wide.height = 1;
    wide.color_type = PNG_COLOR_TYPE_GRAY;
    wide.rows = Bytes(65536, 1);
    ASSERT_TRUE(write_png_file_for_test(path("wide.png"), wide));
    const RunResult w = run({"wide.png"});
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err.rfind("kvfconvert: wide.png: cannot read the PNG: ", 0), 0u) << w.err;
    EXPECT_FALSE(file_exists(path("wide.kvf")));
}

// A file with every record: image ID, a map of 16-bit entries, the
// extension's fields, a stamp, a scan-line table and developer entries.
KvfFixture full_fixture(uint8_t type) {
    KvfFixture f = extended_fixture();
    f.header.image_type = type;
    f.header.color_map_type = 1;
    // The map's first entry belongs to index 1, so its three entries serve indices 1 to 3. The
    // pixels and the stamp below use only those; 0 would lie outside the map.
    f.header.color_map_origin = 1;
    f.header.color_map_length = 3;
    f.header.color_map_entry_size = 16;
    f.header.width = 5;
    f.header.height = 2;
    f.header.pixel_depth = 8;
    // Bit 5 is clear, so the rows are stored bottom row first, and re-encoding has to keep that
    // order.
    f.header.image_descriptor = 0x00;
    f.header.x_origin = 7;
    f.color_map = Bytes{0x1f, 0x80, 0xe0, 0x03, 0x00, 0x7c};
    const Bytes indices = {1, 1, 1, 2, 3, 3, 2, 1, 1, 1};
    f.pixels =
        type == 9 ? run_length_packets(Bytes(indices.begin(), indices.begin() + 5), 1) : indices;
    if (type == 9) {
        const Bytes second = run_length_packets(Bytes(indices.begin() + 5, indices.end()), 1);
        f.pixels->insert(f.pixels->end(), second.begin(), second.end());
    }
    // The zero in the middle shows whether the ID is handled by its length or wrongly as a text
    // that ends at the first zero.
    f.image_id = {'i', 'd', 0, 'x'};
    f.extension->author_name = "Ana";
    f.extension->author_comments[2] = "third";
    f.extension->job_name = "job";
    f.extension->job_hours = 3;
    f.extension->software_id = "sw";
    f.extension->software_version = 123;
    f.extension->software_version_letter = 'c';
    f.extension->key_color = 0x11223344;
    f.extension->aspect_numerator = 2;
    f.extension->aspect_denominator = 5;
    f.extension->gamma_numerator = 22;
    f.extension->gamma_denominator = 10;
    f.stamp = KvfFixtureStamp{2, 1, {3, 2}};
    f.scan_lines = std::vector<uint32_t>();
    Bytes developer = developer_directory(0);
    f.developer_area = developer;
    return f;
}

TEST_F(KvfconvertBothWays, AKvfFileIsReEncodedKeepingEveryRecordAndItsStoredPixels) {
    for (const uint8_t type : {uint8_t{1}, uint8_t{9}}) {
        SCOPED_TRACE(type);
        write_kvf(path("in.kvf"), full_fixture(type));
        const KvfRead in = read_kvf(path("in.kvf"));
        ASSERT_TRUE(in.ok);
        struct Case {
            std::vector<std::string> options;
            uint8_t type;
        };
        // Without an option the output keeps the type of the input; each option forces its own
        // type whichever the input had, so both directions of repacking are covered.
        const Case cases[] = {{{}, type}, {{"--rle"}, 9}, {{"--uncompressed"}, 1}};
        for (const Case& c : cases) {
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"-o", "out.kvf", "in.kvf"});
            const RunResult r = run(arguments);
            ASSERT_EQ(r.status, 0) << r.err;
            // Nothing has to be shortened or dropped, so there must be no warning.
            EXPECT_EQ(r.err, "");
            const KvfRead out = read_kvf(path("out.kvf"));
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(out.verdict, KVF_VERDICT_VALID);
            EXPECT_EQ(out.header.image_type, c.type);
            EXPECT_EQ(out.header.x_origin, 7);
            EXPECT_EQ(out.header.image_descriptor, in.header.image_descriptor);
            // Compared as stored, not as displayed: indices and 16-bit map entries must survive as
            // they are, without being expanded to true colour.
            EXPECT_EQ(out.stored, in.stored);
            EXPECT_EQ(out.map, in.map);
            EXPECT_EQ(out.image_id, in.image_id);
            EXPECT_EQ(out.stamp, in.stamp);
            EXPECT_EQ(out.stamp_width, 2u);
            // Repacked rows begin at other offsets, so a table must be in the output for every
            // combination, packed or not.
            EXPECT_TRUE(out.has_scan_lines);
            EXPECT_EQ(out.developer, in.developer);
            EXPECT_STREQ(out.extension.author_name, "Ana");
            EXPECT_STREQ(out.extension.author_comments[2], "third");
            EXPECT_EQ(out.extension.job_hours, 3);
            EXPECT_EQ(out.extension.software_version, 123);
            EXPECT_EQ(out.extension.software_version_letter, 'c');
            EXPECT_EQ(out.extension.key_color, 0x11223344u);
            EXPECT_EQ(out.extension.aspect_denominator, 5);
            EXPECT_EQ(out.extension.gamma_numerator, 22);
        }
    }
}

TEST_F(KvfconvertBothWays, APlainFileBecomesExtendedAndStampsAreMadeOrDroppedAsAsked) {
    KvfFixture plain;
    plain.header.width = 4;
    plain.header.height = 3;
    write_kvf(path("plain.kvf"), plain);
    RunResult r = run({"-o", "a.kvf", "plain.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    KvfRead out = read_kvf(path("a.kvf"));
    EXPECT_TRUE(out.extended);
    // Unlike a PNG, a KVF file without a stamp does not get one unless it is asked for.
    EXPECT_EQ(out.stamp_width, 0u);
    EXPECT_EQ(out.stored, read_kvf(path("plain.kvf")).stored);
    r = run({"--stamp", "-o", "b.kvf", "plain.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    out = read_kvf(path("b.kvf"));
    // The picture is small enough to be its own stamp, so the size stays 4 x 3 and is not
    // enlarged.
    EXPECT_EQ(out.stamp_width, 4u);
    EXPECT_EQ(out.stamp_height, 3u);
    r = run({"--no-stamp", "-o", "c.kvf", "b.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_kvf(path("c.kvf")).stamp_width, 0u);
    // Into a folder, the same name.
    r = run({"-t", "kvf", "-d", "out", "b.kvf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // out still holds what was read from b.kvf, the input of this run.
    EXPECT_EQ(read_kvf(path("out/b.kvf")).stored, out.stored);
}

TEST_F(KvfconvertBothWays, ACutFileReEncodedToStandardOutputWritesNothingThere) {
    // Top-down, so that the writer would stream its rows as they come.
    KvfFixture f;
    f.header.image_type = 10;
    f.header.width = 8;
    f.header.height = 4;
    // Sets bit 5, which marks the rows as stored top row first.
    f.header.image_descriptor = 0x20;
    f.pixels = run_length_packets(Bytes(8 * 4 * 3, 7), 3);
    Bytes file = build_kvf(f);
    // Takes away two of the three colour bytes of the last packet, so the data ends inside a
    // pixel.
    file.resize(file.size() - 2);
    write_bytes(path("cut.kvf"), file);
    const RunResult r = run({"-t", "kvf", "-o", "-", "cut.kvf"});
    EXPECT_EQ(r.status, 1);
    // Bytes sent to standard output cannot be taken back as a file can be deleted, so the cut has
    // to be noticed before the first one is written.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("runs past the end of the file"), std::string::npos) << r.err;
}

// A run-length picture of 6 x 5 whose rows are packed one by one, so that
// the end of each row's packets is known; `top_down` sets bit 5.
struct CutPicture {
    Bytes file;
    // Where the first packet begins, and so the shortest cut that leaves everything before the
    // pixels whole.
    size_t pixel_offset;
    std::vector<size_t> row_ends; // in stored order, offsets in the file
    Bytes upright;                // RGB, top row first
};

CutPicture cut_picture(bool top_down) {
    CutPicture p;
    KvfFixture f;
    f.header.image_type = 10;
    f.header.width = 6;
    f.header.height = 5;
    f.header.pixel_depth = 24;
    f.header.image_descriptor = top_down ? 0x20 : 0x00;
    Bytes packets;
    std::vector<size_t> ends;
    std::vector<Bytes> stored_rows;
    for (unsigned row = 0; row < 5; ++row) {
        Bytes pixels;
        for (unsigned x = 0; x < 6; ++x) {
            // Three equal pixels and then three different ones give each row both a run and unlike
            // pixels: row 1 has 40, 40, 40, 43, 44, 45 as first bytes. The largest value is 40 * 4
            // + 5 + 2 = 167, so nothing wraps at 8 bits.
            const uint8_t v = static_cast<uint8_t>(x < 3 ? 40 * row : 40 * row + x);
            pixels.insert(pixels.end(), {v, uint8_t(v + 1), uint8_t(v + 2)});
        }
        stored_rows.push_back(pixels);
        const Bytes row_packets = run_length_packets(pixels, 3);
        packets.insert(packets.end(), row_packets.begin(), row_packets.end());
        // The running total is where this row's packets end, counted from the start of the pixel
        // data.
        ends.push_back(packets.size());
    }
    f.pixels = packets;
    KvfLayout layout;
    p.file = build_kvf(f, &layout);
    p.pixel_offset = layout.pixel_offset;
    // Shifted by the pixel offset, the ends can be compared directly with the length of a cut
    // file.
    for (size_t end : ends) p.row_ends.push_back(layout.pixel_offset + end);
    for (unsigned y = 0; y < 5; ++y) {
        // In a bottom-up file the top row is stored last, so y = 0 takes stored row 4.
        const Bytes& stored = stored_rows[top_down ? y : 4 - y];
        for (size_t i = 0; i < stored.size(); i += 3) {
            // Stored pixels are blue, green, red; the expected ones are red, green, blue.
            p.upright.insert(p.upright.end(), {stored[i + 2], stored[i + 1], stored[i]});
        }
    }
    return p;
}

TEST_F(KvfconvertBothWays, PartialSavesTheCompleteRowsOfEveryCutTopDownAndBottomUp) {
    for (const bool top_down : {true, false}) {
        const CutPicture p = cut_picture(top_down);
        // Starts with a file that has no pixel byte at all and goes on to one that lacks only its
        // last byte, so cuts fall at row ends as well as inside packets.
        for (size_t cut = p.pixel_offset; cut < p.file.size(); ++cut) {
            SCOPED_TRACE(std::string(top_down ? "top-down" : "bottom-up") + ", cut at " +
                         std::to_string(cut));
            write_bytes(path("c.kvf"), Bytes(p.file.begin(), p.file.begin() + long(cut)));
            // A row counts when its end is not beyond the cut, so a cut exactly at a row's end
            // includes that row, while one byte less leaves it out.
            unsigned complete = 0;
            while (complete < 5 && p.row_ends[complete] <= cut) ++complete;
            const RunResult r = run({"--partial", "c.kvf"});
            // Saving fewer rows, even none, is a success with this option; the loss is told only
            // by the message.
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "kvfconvert: c.kvf: image data cut: " + std::to_string(complete) +
                                 " of 5 rows written\n");
            const DecodedPng png = decode_png_file(path("c.png"));
            ASSERT_TRUE(png.ok);
            // The picture has no alpha of its own. The fourth channel is there to tell missing
            // rows from black ones.
            ASSERT_EQ(png.channels, 4u);
            for (unsigned y = 0; y < 5; ++y) {
                // The complete rows are the first stored: the top ones of a
                // top-down file, the bottom ones of a bottom-up file.
                const bool kept = top_down ? y < complete : y >= 5 - complete;
                for (unsigned x = 0; x < 6; ++x) {
                    const std::vector<uint8_t> pixel = png_pixel(png, x, y);
                    if (kept) {
                        const uint8_t* rgb = &p.upright[(y * 6 + x) * 3];
                        EXPECT_EQ(pixel, (std::vector<uint8_t>{rgb[0], rgb[1], rgb[2], 255}));
                    } else {
                        EXPECT_EQ(pixel, (std::vector<uint8_t>{0, 0, 0, 0}));
                    }
                }
            }
        }
    }
}

TEST_F(KvfconvertBothWays, PartialOnASoundFileOrWithoutTheOptionChangesNothing) {
    const CutPicture p = cut_picture(false);
    write_bytes(path("s.kvf"), p.file);
    ASSERT_EQ(run({"-o", "plain.png", "s.kvf"}).status, 0);
    const RunResult r = run({"--partial", "-o", "partial.png", "s.kvf"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Equal byte for byte, so on a whole file the option must not add an alpha channel either.
    EXPECT_EQ(read_bytes(path("partial.png")), read_bytes(path("plain.png")));
    // A cut file without --partial still fails and leaves nothing.
    write_bytes(path("c.kvf"), Bytes(p.file.begin(), p.file.end() - 4));
    const RunResult cut = run({"c.kvf"});
    EXPECT_EQ(cut.status, 1);
    // A failed run must not leave a PNG with only part of the picture under the output name.
    EXPECT_FALSE(file_exists(path("c.png")));
}

} // namespace
