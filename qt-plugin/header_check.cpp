/*
 * Judges a device by its first 18 bytes, which are peeked and so stay unread for the decoder that
 * follows. The bytes are unpacked into a header and its fields checked against the values the
 * format allows. The lenient entry point stops there; the strict one then tries the file's name,
 * the footer and the exact length in turn, and the first that holds settles it. Only the footer
 * test moves the device, and it restores the position afterwards.
 */
#include "header_check.h"

#include <QFileDevice>
#include <QFileInfo>

#include <cstring>

#include "kvf/kvf.h"

namespace {

constexpr qint64 header_bytes = 18;
constexpr qint64 footer_bytes = 26;
// 17 characters and the terminating zero, which is compared as part of the signature.
const char signature[18] = "QUINTOVARE-XFILE.";

// Low byte first: 0x80 0x02 gives 0x0280, 640. The inner casts matter where char is signed, as
// 0x80 would otherwise extend its sign over the high byte.
uint16_t word_at(const QByteArray& bytes, int at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

bool header_of(QIODevice* device, KvfHeader& h) {
    if (device == nullptr || !device->isReadable()) return false;
    const QByteArray bytes = device->peek(header_bytes);
    if (bytes.size() < header_bytes) return false;
    h.id_length = static_cast<uint8_t>(bytes[0]);
    h.color_map_type = static_cast<uint8_t>(bytes[1]);
    h.image_type = static_cast<uint8_t>(bytes[2]);
    h.color_map_origin = word_at(bytes, 3);
    h.color_map_length = word_at(bytes, 5);
    h.color_map_entry_size = static_cast<uint8_t>(bytes[7]);
    h.x_origin = word_at(bytes, 8);
    h.y_origin = word_at(bytes, 10);
    h.width = word_at(bytes, 12);
    h.height = word_at(bytes, 14);
    h.pixel_depth = static_cast<uint8_t>(bytes[16]);
    h.image_descriptor = static_cast<uint8_t>(bytes[17]);
    return true;
}

bool plausible(const KvfHeader& h) {
    if (h.color_map_type > 1 || !kvf_image_type_is_defined(h.image_type)) return false;
    // Type 0 is excused from the size and depth checks, but its colour map fields are still
    // judged.
    if (h.image_type != 0 && (h.width == 0 || h.height == 0)) return false;
    const uint8_t entry = h.color_map_entry_size;
    // The entry size counts only when a map is declared; with map type 0 it may hold anything.
    if (h.color_map_type == 1 && entry != 15 && entry != 16 && entry != 24 && entry != 32) {
        return false;
    }
    const uint8_t depth = h.pixel_depth;
    return h.image_type == 0 || depth == 1 || depth == 8 || depth == 15 || depth == 16 ||
           depth == 24 || depth == 32;
}

bool has_kvf_name(QIODevice* device) {
    const QFileDevice* file = qobject_cast<QFileDevice*>(device);
    if (file == nullptr) return false;
    // Only what follows the last dot counts, in any case: "a.b.KVF" gives "kvf".
    const QString suffix = QFileInfo(file->fileName()).suffix().toLower();
    return suffix == QLatin1String("kvf") || suffix == QLatin1String("ozl") ||
           suffix == QLatin1String("pmr") || suffix == QLatin1String("hyq") ||
           suffix == QLatin1String("zeb");
}

// The footer's signature in the last 18 bytes; the device is put back
// where it was.
bool ends_with_footer(QIODevice* device) {
    const qint64 size = device->size();
    // At least 18 + 26 = 44 bytes, so the footer cannot overlap the header and the seek below
    // never goes negative.
    if (size < header_bytes + footer_bytes) return false;
    const qint64 position = device->pos();
    bool found = false;
    if (device->seek(size - static_cast<qint64>(sizeof signature))) {
        const QByteArray tail = device->read(sizeof signature);
        found = tail.size() == static_cast<int>(sizeof signature) &&
                std::memcmp(tail.constData(), signature, sizeof signature) == 0;
    }
    device->seek(position);
    return found;
}

} // namespace

bool kvf_header_plausible(QIODevice* device) {
    KvfHeader h{};
    return header_of(device, h) && plausible(h);
}

bool kvf_device_looks_like_kvf(QIODevice* device) {
    KvfHeader h{};
    if (!header_of(device, h) || !plausible(h)) return false;
    if (has_kvf_name(device)) return true;
    // The length and the footer tell only of a file read from its start.
    if (device->isSequential() || device->pos() != 0) return false;
    if (ends_with_footer(device)) return true;
    // The length must match exactly, so a single byte after the pixels fails this test.
    const bool uncompressed = h.image_type >= 1 && h.image_type <= 3;
    return uncompressed && device->size() == static_cast<qint64>(kvf_uncompressed_file_size64(&h));
}
