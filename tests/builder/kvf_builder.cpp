/*
 * Lays out KVF image files in memory from a fixture and moves byte vectors to and from files.
 * build_kvf appends each area to one growing vector and notes the vector's size as that area's
 * offset, so areas must be written before the extension area and footer that point at them. Absent
 * areas keep offset 0. Overrides change only the numbers written, while the returned layout keeps
 * the real positions. The put_ helpers fix the little-endian byte order, and
 * write_long_extended_kvf reuses a small built file to stream a huge one.
 */
#include "kvf_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Repeatable filler bytes, different at neighbouring positions.
std::vector<uint8_t> pattern_bytes(size_t count, uint8_t seed) {
    // Each byte is 7 more than the last, modulo 256, so the pattern repeats after 256 bytes. The
    // first byte equals the seed, and callers pass different seeds to tell the areas apart.
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// The position at which the next appended byte will land; take it before appending the area.
uint32_t offset_of(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes.size());
}

// The field widths add up to 495 bytes whatever extension_size says, because that field is only
// written, not obeyed. write_long_extended_kvf counts on this length.
void put_extension(std::vector<uint8_t>& out, const KvfFixtureExtension& e, uint32_t cc_offset,
                   uint32_t stamp_offset, uint32_t scan_offset) {
    put_word(out, e.extension_size);
    put_text(out, e.author_name, 41);
    for (const std::string& line : e.author_comments) put_text(out, line, 81);
    for (uint16_t v :
         {e.save_month, e.save_day, e.save_year, e.save_hour, e.save_minute, e.save_second}) {
        put_word(out, v);
    }
    put_text(out, e.job_name, 41);
    for (uint16_t v : {e.job_hours, e.job_minutes, e.job_seconds}) put_word(out, v);
    put_text(out, e.software_id, 41);
    put_word(out, e.software_version);
    put_byte(out, e.software_version_letter);
    put_long(out, e.key_color);
    for (uint16_t v :
         {e.aspect_numerator, e.aspect_denominator, e.gamma_numerator, e.gamma_denominator}) {
        put_word(out, v);
    }
    put_long(out, cc_offset);
    put_long(out, stamp_offset);
    put_long(out, scan_offset);
    put_byte(out, e.alpha_attribute);
}

} // namespace

void put_byte(std::vector<uint8_t>& bytes, uint8_t value) { bytes.push_back(value); }

void put_word(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xff));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void put_long(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>((value >> shift) & 0xff));
    }
}

// Longer text is cut at width, so the fields after it keep their positions.
void put_text(std::vector<uint8_t>& bytes, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        bytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

// Overwrites four existing bytes and never grows the vector; at() throws if the range runs past
// the end.
void patch_long(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>((value >> (8 * i)) & 0xff);
}

// pixel_bytes must not be 0, and longest must not exceed 128, since a packet header has seven bits
// for the count less one. Bytes after the last whole pixel are dropped. With one-byte pixels 5 5 7
// 8 8 the packets are 81 05, 00 07 and 81 08 in hex.
std::vector<uint8_t> run_length_packets(const std::vector<uint8_t>& pixels, size_t pixel_bytes,
                                        size_t longest) {
    std::vector<uint8_t> out;
    const size_t count = pixels.size() / pixel_bytes;
    auto same = [&](size_t a, size_t b) {
        return std::equal(pixels.begin() + a * pixel_bytes, pixels.begin() + (a + 1) * pixel_bytes,
                          pixels.begin() + b * pixel_bytes);
    };
    size_t i = 0;
    while (i < count) {
        size_t n = 1;
        while (i + n < count && n < longest && same(i, i + n)) ++n;
        if (n >= 2) {
            out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
            out.insert(out.end(), pixels.begin() + i * pixel_bytes,
                       pixels.begin() + (i + 1) * pixel_bytes);
        } else {
            // Raw up to the next pair of equal pixels.
            while (i + n < count && n < longest && !(i + n + 1 < count && same(i + n, i + n + 1)))
                ++n;
            // A clear top bit marks a raw packet. The pixel that starts the next equal pair was
            // left out, so that the next round can open a run with it.
            out.push_back(static_cast<uint8_t>(n - 1));
            out.insert(out.end(), pixels.begin() + i * pixel_bytes,
                       pixels.begin() + (i + n) * pixel_bytes);
        }
        // n is at least 1 and never passes the last pixel, so the loop always ends exactly at
        // count.
        i += n;
    }
    return out;
}

std::vector<uint8_t> developer_directory(uint16_t count) {
    std::vector<uint8_t> bytes;
    put_word(bytes, count);
    for (uint16_t i = 0; i < count; ++i) {
        // Tags count up from 0x8000 and wrap to 0 after 32768 entries. Offsets and sizes stay 0,
        // so the entries point at no data.
        put_word(bytes, static_cast<uint16_t>(0x8000 + i));
        put_long(bytes, 0);
        put_long(bytes, 0);
    }
    return bytes;
}

// 17 characters and a zero byte; with the two offsets before it the footer is 26 bytes long.
std::vector<uint8_t> footer_signature() {
    return {'Q', 'U', 'I', 'N', 'T', 'O', 'V', 'A', 'R', 'E', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
}

KvfFixture extended_fixture() {
    KvfFixture fixture;
    fixture.extended = true;
    fixture.extension = KvfFixtureExtension{};
    return fixture;
}

std::vector<uint8_t> build_kvf(const KvfFixture& f, KvfLayout* layout_out) {
    const KvfFixtureHeader& h = f.header;
    KvfLayout layout;
    std::vector<uint8_t> out;

    // The override lets the header disagree with the ID bytes that follow. Without it the length
    // is cut to eight bits, so an ID of 300 bytes would be announced as 44.
    put_byte(out, h.id_length ? *h.id_length : static_cast<uint8_t>(f.image_id.size()));
    put_byte(out, h.color_map_type);
    put_byte(out, h.image_type);
    put_word(out, h.color_map_origin);
    put_word(out, h.color_map_length);
    put_byte(out, h.color_map_entry_size);
    put_word(out, h.x_origin);
    put_word(out, h.y_origin);
    put_word(out, h.width);
    put_word(out, h.height);
    put_byte(out, h.pixel_depth);
    put_byte(out, h.image_descriptor);

    layout.image_id_offset = offset_of(out);
    out.insert(out.end(), f.image_id.begin(), f.image_id.end());

    layout.color_map_offset = offset_of(out);
    // The filler depends on the length and entry size alone, so it is written even when
    // color_map_type is 0.
    const std::vector<uint8_t> color_map =
        f.color_map
            ? *f.color_map
            : pattern_bytes(h.color_map_length * kvf_bytes_counted(h.color_map_entry_size), 0x11);
    out.insert(out.end(), color_map.begin(), color_map.end());

    layout.pixel_offset = offset_of(out);
    // The default 4 x 3 image at 24 bits has rows of 12 bytes and 36 bytes of pixels.
    const size_t row_bytes = h.width * kvf_bytes_counted(h.pixel_depth);
    const std::vector<uint8_t> pixels =
        f.pixels ? *f.pixels : pattern_bytes(row_bytes * h.height, 0x40);
    out.insert(out.end(), pixels.begin(), pixels.end());

    if (f.stamp) {
        layout.postage_stamp_offset = offset_of(out);
        put_byte(out, f.stamp->width);
        put_byte(out, f.stamp->height);
        // The stamp rounds bits up to whole bytes, unlike kvf_bytes_counted: 12 bits count as 2
        // bytes here but as 1 there.
        const std::vector<uint8_t> stamp_pixels =
            !f.stamp->pixels.empty()
                ? f.stamp->pixels
                : pattern_bytes(
                      size_t{f.stamp->width} * f.stamp->height * ((h.pixel_depth + 7u) / 8u), 0x80);
        out.insert(out.end(), stamp_pixels.begin(), stamp_pixels.end());
    }
    if (f.color_correction) {
        layout.color_correction_offset = offset_of(out);
        if (f.color_correction->empty()) {
            // Words wrap at 16 bits: entry 1 is 260, entry 255 is 2.
            for (unsigned i = 0; i < 1024; ++i) put_word(out, static_cast<uint16_t>(i * 257u + 3u));
        } else {
            for (uint16_t word : *f.color_correction) put_word(out, word);
        }
    }
    if (f.scan_lines) {
        layout.scan_line_offset = offset_of(out);
        if (f.scan_lines->empty()) {
            // Rows are taken as row_bytes apart even when the fixture brings its own pixels. The
            // default image gives 18, 30 and 42.
            for (uint32_t row = 0; row < h.height; ++row) {
                put_long(out, static_cast<uint32_t>(layout.pixel_offset + row * row_bytes));
            }
        } else {
            for (uint32_t entry : *f.scan_lines) put_long(out, entry);
        }
    }
    if (f.developer_area) {
        layout.developer_offset = offset_of(out);
        out.insert(out.end(), f.developer_area->begin(), f.developer_area->end());
    }
    if (f.extension) {
        layout.extension_offset = offset_of(out);
        put_extension(out, *f.extension,
                      f.color_correction_offset.value_or(layout.color_correction_offset),
                      f.postage_stamp_offset.value_or(layout.postage_stamp_offset),
                      f.scan_line_offset.value_or(layout.scan_line_offset));
    }
    // Independent of the extension area: a footer without one carries extension offset 0.
    if (f.extended) {
        layout.footer_offset = offset_of(out);
        put_long(out, f.extension_offset.value_or(layout.extension_offset));
        put_long(out, f.developer_offset.value_or(layout.developer_offset));
        out.insert(out.end(), f.signature.begin(), f.signature.end());
    }

    // Taken before the resize, so after a cut the layout may name offsets beyond the returned
    // bytes.
    layout.file_size = out.size();
    if (f.file_size) out.resize(*f.file_size, 0);
    if (layout_out != nullptr) *layout_out = layout;
    return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(EXIT_FAILURE);
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(EXIT_FAILURE);
    }
    std::fclose(file);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::getc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void write_kvf(const std::string& path, const KvfFixture& fixture, KvfLayout* layout) {
    write_bytes(path, build_kvf(fixture, layout));
}

// The caller closes the stream, which also removes the temporary file.
FILE* open_bytes(const std::vector<uint8_t>& bytes) {
    FILE* file = std::tmpfile();
    if (file == nullptr) {
        std::perror("tmpfile");
        std::abort();
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Switching from writing to reading needs a reposition, and readers expect offset 0.
    std::rewind(file);
    return file;
}

namespace {

// write() may take only part of the block, so the rest is offered again; an interrupted call is
// repeated. A return of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(descriptor, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool write_long_extended_kvf(int descriptor, uint64_t size) {
    KvfFixture f = extended_fixture();
    f.header.width = 1;
    f.header.height = 1;
    KvfLayout layout;
    const std::vector<uint8_t> small = build_kvf(f, &layout);
    const size_t extension_bytes = 495, footer_bytes = 26;
    // The pixel takes 3 bytes, so the extension area starts at 21 and the smallest size is 21 +
    // 495 + 26 = 542. The check also keeps the unsigned subtraction for `left` from wrapping.
    if (size < layout.extension_offset + extension_bytes + footer_bytes) return false;
    // The header and the one pixel, then the extension area.
    std::vector<uint8_t> head(small.begin(), small.begin() + layout.extension_offset);
    head.insert(head.end(), small.begin() + layout.extension_offset,
                small.begin() + layout.extension_offset + extension_bytes);
    std::vector<uint8_t> footer(small.begin() + layout.footer_offset, small.end());
    patch_long(footer, 0, layout.extension_offset);
    if (!write_all(descriptor, head.data(), head.size())) return false;
    const std::vector<uint8_t> zeros(1 << 20, 0);
    // Placing the zeros after the extension area keeps its offset at 21, which fits 32 bits
    // however long the file is. For a size of 2097152, left is 2096610: one full block, then
    // 1048034 bytes.
    uint64_t left = size - head.size() - footer.size();
    while (left > 0) {
        const size_t count = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
        if (!write_all(descriptor, zeros.data(), count)) return false;
        left -= count;
    }
    return write_all(descriptor, footer.data(), footer.size());
}
