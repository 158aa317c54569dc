// Writes the seed corpora of the fuzz targets into <folder>/kvfinfo,
// <folder>/kvfinfo_json, <folder>/minishow, <folder>/kvf_core,
// <folder>/kvf_scan, <folder>/kvf_decode, <folder>/kvf_thumbnail,
// <folder>/kvfstamp, <folder>/board_env, <folder>/writer_round_trip,
// <folder>/qt_image, <folder>/pixbuf_image and <folder>/kvfconvert (with
// PNGs too): fixture files of the shapes the tests use, and any KVF files
// named after the folder (the samples).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kvf_builder.h"
#include "stamp_png.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts from the common extended fixture and changes its depth, its descriptor and its 3 by 2
// stamp. The caller gets its own copy and can go on changing it, as the mapped stamp below does,
// before build_kvf turns it into bytes.
KvfFixture stamp_file(uint8_t depth, uint8_t descriptor) {
    KvfFixture f = extended_fixture();
    f.header.pixel_depth = depth;
    f.header.image_descriptor = descriptor;
    f.stamp = KvfFixtureStamp{3, 2, {}};
    return f;
}

// The order here numbers the seeds: the thirteen fixtures become seed-0 to seed-12, and the first
// file named on the command line seed-13. A fixture put in the middle shifts the numbers after it,
// so a corpus folder already filled would keep old files under names that no longer match.
std::vector<Bytes> fixture_files() {
    std::vector<Bytes> files;
    KvfFixture plain;
    plain.image_id = {'s', 'e', 'e', 'd'};
    files.push_back(build_kvf(plain));

    // A file with a colour map but no extension set here: four 24-bit entries, with 8-bit pixels
    // as indices into them.
    KvfFixture mapped;
    mapped.header.image_type = 1;
    mapped.header.color_map_type = 1;
    mapped.header.color_map_length = 4;
    mapped.header.color_map_entry_size = 24;
    mapped.header.pixel_depth = 8;
    files.push_back(build_kvf(mapped));

    // One file that carries many optional records at once, so that a single seed takes the readers
    // and the writer round trip through texts, numbers, tables, stamp and developer entries.
    KvfFixture full = extended_fixture();
    full.extension->author_name = "author";
    full.extension->author_comments[0] = "comment";
    full.extension->save_month = 5;
    full.extension->job_name = "job";
    full.extension->software_id = "software";
    full.extension->software_version = 123;
    full.extension->aspect_numerator = 4;
    full.extension->aspect_denominator = 3;
    full.extension->gamma_denominator = 10;
    full.color_correction = std::vector<uint16_t>{};
    full.scan_lines = std::vector<uint32_t>{};
    full.stamp = KvfFixtureStamp{2, 2, {}};
    full.developer_area = developer_directory(2);
    files.push_back(build_kvf(full));

    // One stamp for each stored pixel size, 1 to 4 bytes. The 16-bit file that follows differs
    // from the 16-bit one here in its descriptor byte alone.
    for (uint8_t depth : {8, 16, 24, 32}) files.push_back(build_kvf(stamp_file(depth, 0x20)));
    files.push_back(build_kvf(stamp_file(16, 0)));
    // The stamp's pixels are indices here, and the map starts at 2 instead of 0, so a reader has
    // to take the origin into account when it looks a colour up.
    KvfFixture mapped_stamp = stamp_file(8, 0x28);
    mapped_stamp.header.image_type = 1;
    mapped_stamp.header.color_map_origin = 2;
    mapped_stamp.header.color_map_length = 4;
    mapped_stamp.header.color_map_entry_size = 32;
    mapped_stamp.extension->alpha_attribute = 4;
    files.push_back(build_kvf(mapped_stamp));
    files.push_back(build_kvf(extended_fixture()));

    // Run-length images of each kind, packets crossing scan lines.
    for (uint8_t type : {9, 10, 11}) {
        KvfFixture packed = extended_fixture();
        packed.header.image_type = type;
        // Type 10 stores 24-bit pixels, the other two 8-bit ones. The later (depth + 7) / 8 turns
        // these into 3 bytes and 1 byte a pixel, and the packets must be built with that same
        // size.
        packed.header.pixel_depth = type == 10 ? 24 : 8;
        packed.header.image_descriptor = type == 10 ? 0x20 : 0x10;
        if (type == 9) {
            packed.header.color_map_type = 1;
            packed.header.color_map_length = 3;
            packed.header.color_map_entry_size = 16;
        }
        Bytes stored;
        // Twelve pixels, where the value goes up every five bytes. With 1-byte pixels that gives 0
        // five times, 1 five times and 2 twice: real runs, and three indices for the three map
        // entries of type 9. With 3-byte pixels the 36 bytes begin 0 0 0, 0 0 1, 1 1 1, so
        // neighbouring pixels differ.
        for (unsigned i = 0; i < 12u * ((packed.header.pixel_depth + 7) / 8); ++i) {
            stored.push_back(static_cast<uint8_t>(i / 5));
        }
        packed.pixels = run_length_packets(stored, (packed.header.pixel_depth + 7) / 8);
        packed.stamp = KvfFixtureStamp{2, 1, {}};
        files.push_back(build_kvf(packed));
    }
    return files;
}

// Replaces a file of the same name. False means the file could not be opened, written in full or
// closed.
bool write_seed(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // An empty input is a valid seed and skips fwrite, since data() of an empty vector may be
    // null.
    const bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed after a short write too. Its result counts
    // because buffered bytes may fail to reach the disk only at this point.
    return std::fclose(file) == 0 && ok;
}

// Copies by the string's length, not up to a zero, so the NUL bytes that separate the values in
// the environment seeds survive.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Small PNGs of each colour type, written by the programs' PNG writer.
std::vector<Bytes> png_files() {
    std::vector<Bytes> pngs;
    // Sized for the largest case, 4 by 3 pixels of 4 channels. Smaller kinds use the front of it:
    // 12 bytes for one channel, 24 for two, 36 for three.
    static const uint8_t pixels[4 * 3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                              25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                              37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
    static const uint8_t palette[4 * 4] = {0, 0, 0, 255, 255, 0, 0, 128, 0, 255, 0, 0, 9, 9, 9, 255};
    static const uint8_t indices[12] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    for (unsigned kind = 0; kind < 5; ++kind) {
        StampPicture picture{};
        picture.width = 4;
        picture.height = 3;
        // Kinds 0 to 3 have 1 to 4 channels; kind 4 is one channel of palette indices.
        picture.channels = kind < 4 ? kind + 1 : 1;
        picture.pixels = kind < 4 ? pixels : indices;
        if (kind == 4) {
            picture.palette = palette;
            // Counts entries, not bytes: the 16 bytes of the palette are four entries of four,
            // which covers the indices 0 to 3.
            picture.palette_size = 4;
        }
        char* buffer = nullptr;
        size_t length = 0;
        FILE* stream = open_memstream(&buffer, &length);
        PictureWriteError error{};
        const bool written = stream != nullptr && write_png_stream(stream, picture, error);
        // The stream must be closed before buffer and length are read: open_memstream brings them
        // up to date only on a flush or a close.
        if (stream != nullptr) std::fclose(stream);
        if (written) pngs.emplace_back(buffer, buffer + length);
        // The memory belongs to the caller once the stream is closed, whether or not the PNG was
        // written. If the stream could not be opened, buffer is still null and free does nothing.
        std::free(buffer);
    }
    return pngs;
}

} // namespace

// Exits with 2 for a missing argument and 1 when a file cannot be read or a seed cannot be
// written.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds folder [kvf-file...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const char* sub :
         {"", "/kvfinfo", "/kvfinfo_json", "/minishow", "/kvf_core", "/kvf_scan", "/kvf_decode",
          "/kvf_thumbnail", "/kvfstamp", "/board_env", "/writer_round_trip", "/qt_image",
          "/pixbuf_image", "/batch_list", "/kvfconvert"}) {
        // The empty name comes first, so the folder itself exists before its subfolders; its own
        // parent must already be there. The result is not looked at, because a folder left from an
        // earlier run is no error. One that could not be made shows up when write_seed fails to
        // open a file in it.
        mkdir((folder + sub).c_str(), 0755);
    }

    std::vector<Bytes> files = fixture_files();
    for (int i = 2; i < argc; ++i) {
        Bytes bytes = read_bytes(argv[i]);
        // An empty file is treated like an unreadable one. The run stops here, before any seed is
        // written.
        if (bytes.empty()) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot read %s\n", argv[i]);
            return 1;
        }
        files.push_back(bytes);
    }

    bool ok = true;
    // PNGs of each kind for kvfconvert's PNG input (the option byte's bit 7).
    const std::vector<Bytes> pngs = png_files();
    for (size_t i = 0; i < pngs.size(); ++i) {
        // With bit 7 set the target reads the rest as a PNG. The other bits are 0, so no further
        // option is turned on.
        Bytes input = {0x80};
        input.insert(input.end(), pngs[i].begin(), pngs[i].end());
        // Once one write fails, ok stays false and the && skips the writes that follow, so the run
        // ends with 1 and a partial corpus.
        ok = ok && write_seed(folder + "/kvfconvert/png-" + std::to_string(i), input);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // These four targets take their whole input as the file, so no control byte goes in front.
        ok = ok && write_seed(folder + "/kvfinfo/seed-" + std::to_string(i), files[i]);
        ok = ok && write_seed(folder + "/kvfinfo_json/seed-" + std::to_string(i), files[i]);
        ok = ok && write_seed(folder + "/qt_image/seed-" + std::to_string(i), files[i]);
        ok = ok && write_seed(folder + "/pixbuf_image/seed-" + std::to_string(i), files[i]);
        // Each file with no allocation failing and with each table's failing.
        for (uint8_t control : {0, 1, 2, 4}) {
            // The braces make a vector of one byte with this value; parentheses would make that
            // many zero bytes.
            Bytes input = {control};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/kvf_core/seed-" + std::to_string(i) + "-" +
                                      std::to_string(control),
                                  input);
        }
        // Each file as it is, with an allocation failing, stopping at the
        // first error, and under a small table limit.
        for (uint8_t control : {0, 1, 3, 4, 8}) {
            Bytes input = {control};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/kvf_scan/seed-" + std::to_string(i) + "-" +
                                      std::to_string(control),
                                  input);
        }
        // Each file's image whole and by rows into each format, and its stamp.
        for (uint8_t control : {0, 1, 2, 4, 8, 9, 14, 0x1A}) {
            Bytes input = {control};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/kvf_decode/seed-" + std::to_string(i) + "-" +
                                      std::to_string(control),
                                  input);
        }
        // Each file written back as it is, re-encoded, with a scan-line
        // table and a stamp of the writer's, and with an allocation failing.
        for (uint8_t control : {0, 1, 6, 0x10, 0x37}) {
            // The high four bits pick the failing allocation: 0x10 fails the first one, 0x37 the
            // third with all three low options on. 6 is bits 1 and 2, the table and the stamp.
            Bytes input = {control};
            input.insert(input.end(), files[i].begin(), files[i].end());
            // The control byte is written in decimal in the name, so 0x37 gives a name ending in
            // -55.
            ok = ok && write_seed(folder + "/writer_round_trip/seed-" + std::to_string(i) + "-" +
                                      std::to_string(control),
                                  input);
        }
        // Each file into every format, with a palette and without, cut
        // rows saved, re-encoded both ways.
        for (uint8_t control : {0, 1, 2, 3, 4, 5, 8, 0x14, 0x20, 0x45}) {
            // Bits 0-2 take 0 to 5 through the six formats; 8 is PNG with --rgb, 0x14 PGM with
            // --flatten and 0x20 PNG with --partial. 5 is run-length KVF, and 0x45 is KVF with bit
            // 6 set, so uncompressed. Bit 7 stays clear, or the file would be taken for a PNG.
            Bytes input = {control};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/kvfconvert/seed-" + std::to_string(i) + "-" +
                                      std::to_string(control),
                                  input);
        }
        // Each file's thumbnail at SIZE 1, 8 and 128.
        for (uint8_t control : {0, 3, 7}) {
            Bytes input = {control};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/kvf_thumbnail/seed-" + std::to_string(i) + "-" +
                                      std::to_string(control),
                                  input);
        }
        // Each file with and without --from-image.
        for (uint8_t option : {0, 1}) {
            Bytes input = {option};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/kvfstamp/seed-" + std::to_string(i) + "-" +
                                      std::to_string(option),
                                  input);
        }
        // Each file on a few board models, with and without a zoom argument.
        for (uint8_t model = 0; model < fuzz_board_model_count; ++model) {
            // The model comes first and the zoom byte second, the order in which the target takes
            // them. Models 0, 3 and 6 get zoom byte 0, no argument; 1 gives "abc", 2 gives "65537"
            // and 4 gives "4".
            Bytes input = {model, static_cast<uint8_t>(model % 3 == 0 ? 0 : model)};
            input.insert(input.end(), files[i].begin(), files[i].end());
            ok = ok && write_seed(folder + "/minishow/seed-" + std::to_string(i) + "-" +
                                      std::to_string(model),
                                  input);
        }
    }

    // Selector byte: bits 0-2 set KALVOSET, KALVO, KALVO+; the rest the model.
    const std::vector<std::pair<uint8_t, std::string>> environments = {
        {0x00, ""},
        {0x01, "T8 P100 C50"},
        {0x01 | (2 << 3), "X20Y-30 S50 H75 I2 N E G R B V O300 A-4 L2"},
        {0x03 | (4 << 3), std::string("T32\0"
                                      "2,6",
                                      6)},
        {0x07 | (6 << 3), std::string("T32\0"
                                      "37\0"
                                      "C2048R1024",
                                      17)},
        {0x04 | (5 << 3), std::string("\0\0"
                                      "C4096r512",
                                      11)},
        {0x01 | (1 << 3), "l7 t-8 P70000 x+5 Y 3"},
    };
    int n = 0;
    for (const auto& [selector, values] : environments) {
        // The selector packs two numbers: 0x07 | (6 << 3) is 0x37, all three variables set and 6
        // in the bits for the model.
        Bytes input = {selector};
        Bytes text = text_bytes(values);
        input.insert(input.end(), text.begin(), text.end());
        ok = ok && write_seed(folder + "/board_env/seed-" + std::to_string(n++), input);
    }
    // Lists: line ends and NUL bytes, an empty record, a count for -j.
    const char* const lists[] = {"\x00"
                                 "4\na.kvf\nb/c.kvf\n\n-\n",
                                 "\x01"
                                 "1/3\n"
                                 "a\0"
                                 "b\nc\0"};
    for (size_t i = 0; i < 2; ++i) {
        // The lengths are written out because the lists hold NUL bytes, and the first one even
        // starts with one, so strlen would stop early. They count that first byte but not the
        // literal's closing zero, and must be changed along with the texts.
        const size_t length = i == 0 ? 20 : 11;
        ok = ok && write_seed(folder + "/batch_list/seed-" + std::to_string(i),
                              Bytes(lists[i], lists[i] + length));
    }
    return ok ? 0 : 1;
}
