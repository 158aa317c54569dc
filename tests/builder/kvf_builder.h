// Writes KVF fixture files field by field.  A default KvfFixture is a small
// plain true-colour file of the right length; each case changes only what
// differs.  Areas are placed and their offsets computed by the builder; any
// offset can be overridden and the file cut at any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The 18-byte header, written as given.  When `id_length` is unset it is
// the length of the image ID.
struct KvfFixtureHeader {
    std::optional<uint8_t> id_length;
    uint8_t color_map_type = 0;
    uint8_t image_type = 2;
    uint16_t color_map_origin = 0;
    uint16_t color_map_length = 0;
    uint8_t color_map_entry_size = 0;
    uint16_t x_origin = 0;
    uint16_t y_origin = 0;
    uint16_t width = 4;
    uint16_t height = 3;
    uint8_t pixel_depth = 24;
    uint8_t image_descriptor = 0;
};

// The fields of the 495-byte extension area.  Texts are zero-padded to
// their width; a text of the full width is written without a zero byte.
struct KvfFixtureExtension {
    uint16_t extension_size = 495;
    std::string author_name;
    std::string author_comments[4];
    uint16_t save_month = 0, save_day = 0, save_year = 0;
    uint16_t save_hour = 0, save_minute = 0, save_second = 0;
    std::string job_name;
    uint16_t job_hours = 0, job_minutes = 0, job_seconds = 0;
    std::string software_id;
    uint16_t software_version = 0;
    uint8_t software_version_letter = ' ';
    uint32_t key_color = 0;
    uint16_t aspect_numerator = 0, aspect_denominator = 0;
    uint16_t gamma_numerator = 0, gamma_denominator = 0;
    uint8_t alpha_attribute = 0;
};

// A postage stamp: its two size bytes and its pixels as raw bytes.  Empty
// pixels are filled with width x height x ((pixel_depth + 7) / 8) pattern
// bytes.
struct KvfFixtureStamp {
    uint8_t width = 0;
    uint8_t height = 0;
    std::vector<uint8_t> pixels;
};

// The footer's signature, "QUINTOVARE-XFILE." and a zero byte.  Made out of
// line: GCC 12 sees uninitialised bytes in an inlined initializer list.
std::vector<uint8_t> footer_signature();

struct KvfFixture {
    KvfFixtureHeader header;
    std::vector<uint8_t> image_id;
    // Unset: color_map_length entries of the size-rule width, pattern bytes.
    std::optional<std::vector<uint8_t>> color_map;
    // Unset: width x height pixels of the size-rule width, pattern bytes.
    std::optional<std::vector<uint8_t>> pixels;

    // Extended file: footer with this signature (18 raw bytes, or fewer to
    // write a short footer); by default the format's own.
    bool extended = false;
    std::vector<uint8_t> signature = footer_signature();
    std::optional<KvfFixtureExtension> extension;
    // 1024 words (A, R, G, B per entry); set but empty: a pattern table.
    std::optional<std::vector<uint16_t>> color_correction;
    // Set but empty: `height` entries pointing at the image rows.
    std::optional<std::vector<uint32_t>> scan_lines;
    std::optional<KvfFixtureStamp> stamp;
    // Raw bytes of the developer directory (see developer_directory()).
    std::optional<std::vector<uint8_t>> developer_area;

    // Offset overrides: written in place of the computed offsets.
    std::optional<uint32_t> extension_offset;
    std::optional<uint32_t> developer_offset;
    std::optional<uint32_t> color_correction_offset;
    std::optional<uint32_t> postage_stamp_offset;
    std::optional<uint32_t> scan_line_offset;

    // Cut the file to this many bytes (or pad it with zeros to it).
    std::optional<size_t> file_size;
};

// Where the builder put each area (0: absent), before any cut.
struct KvfLayout {
    uint32_t image_id_offset = 0;
    uint32_t color_map_offset = 0;
    uint32_t pixel_offset = 0;
    uint32_t postage_stamp_offset = 0;
    uint32_t color_correction_offset = 0;
    uint32_t scan_line_offset = 0;
    uint32_t developer_offset = 0;
    uint32_t extension_offset = 0;
    uint32_t footer_offset = 0;
    size_t file_size = 0;
};

// The number of bytes the size rule counts for one pixel or colour map
// entry of the given bit count.
inline size_t kvf_bytes_counted(unsigned bits) { return (bits + 1) / 8; }

std::vector<uint8_t> build_kvf(const KvfFixture& fixture, KvfLayout* layout = nullptr);
void write_kvf(const std::string& path, const KvfFixture& fixture, KvfLayout* layout = nullptr);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_bytes(const std::string& path);

// A developer directory of `count` entries (16-bit count, then `count`
// 10-byte entries of tag, offset and size).
std::vector<uint8_t> developer_directory(uint16_t count);

// Run-length packets of stored pixels of `pixel_bytes` bytes each, taken as
// one sequence (packets cross scan lines): two or more equal pixels become
// run packets, the others raw packets, each of at most `longest` pixels.
std::vector<uint8_t> run_length_packets(const std::vector<uint8_t>& pixels, size_t pixel_bytes,
                                        size_t longest = 128);

// A fixture of an extended file with an extension area of default fields.
KvfFixture extended_fixture();

// Little-endian appenders and patching, for hand-laid bytes.
void put_byte(std::vector<uint8_t>& bytes, uint8_t value);
void put_word(std::vector<uint8_t>& bytes, uint16_t value);
void put_long(std::vector<uint8_t>& bytes, uint32_t value);
void put_text(std::vector<uint8_t>& bytes, const std::string& text, size_t width);
void patch_long(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

// An anonymous temporary file holding `bytes`, open for reading at offset 0.
FILE* open_bytes(const std::vector<uint8_t>& bytes);

// Writes an extended file of exactly `size` bytes (at least 18 + 495 + 26)
// to `descriptor`, in blocks, never holding it whole: the header of
// extended_fixture() with a 1 x 1 image and its pixel, the extension area,
// zeros, the footer.  False when a write fails.  For inputs larger than
// any test wants to keep in memory or on disk.
bool write_long_extended_kvf(int descriptor, uint64_t size);
