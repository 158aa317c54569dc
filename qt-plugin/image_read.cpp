/*
 * Turns a device's KVF data into a QImage in two stages. Opening fills a KvfSource: the reader,
 * the picture's facts, the limit checks and, for a small colour map, the table with every index
 * already decoded. The QImage format is then derived from those fields, and reading either copies
 * the held indices or decodes rows through the reader. The format, description and read calls
 * therefore need a source that was opened successfully. A failure leaves its message in the
 * source.
 */
#include "image_read.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include "image_texts.h"

namespace {

// Also the most that is read from a device before the total is checked against the limit again.
constexpr qint64 read_block = 1 << 20;

QString status_text(KvfStatus status) { return QString::fromUtf8(kvf_status_text(status)); }

void fail(KvfSource& source, const QString& cause) {
    source.failure = source.name.isEmpty() ? cause : source.name + QStringLiteral(": ") + cause;
}

void fail_at(KvfSource& source, const QString& what, const KvfFailure& failure) {
    fail(source, QStringLiteral("%1: %2 at offset %3")
                     .arg(what, status_text(static_cast<KvfStatus>(failure.status)))
                     .arg(failure.offset));
}

// A file's own descriptor, read with positional reads; -1 for any other
// device, or a file not read from its start.
int file_descriptor(QIODevice* device) {
    QFile* file = qobject_cast<QFile*>(device);
    // Positional reads count from the file's beginning, whatever its current position, so a file
    // already advanced is read as a stream instead. handle() is itself -1 for a file without a
    // descriptor, which takes the same path.
    if (file == nullptr || file->pos() != 0) return -1;
    return file->handle();
}

bool read_device(QIODevice* device, KvfSource& source) {
    while (true) {
        const QByteArray block = device->read(read_block);
        if (block.isEmpty()) break;
        // Tested before appending, so the held bytes never pass the limit; reaching it exactly is
        // allowed.
        if (static_cast<uint64_t>(source.bytes.size()) + static_cast<uint64_t>(block.size()) >
            source.limits.max_image_bytes) {
            fail(source, QStringLiteral("the data passes the limit of %1 bytes")
                             .arg(static_cast<qulonglong>(source.limits.max_image_bytes)));
            return false;
        }
        source.bytes.append(block);
    }
    return true;
}

// The bytes a picture of this format holds, as QImage lays out its rows.
uint64_t image_bytes(uint32_t width, uint32_t height, QImage::Format format) {
    const int depth = format == QImage::Format_Grayscale8 || format == QImage::Format_Indexed8 ? 8
                      : format == QImage::Format_RGB888                                        ? 24
                                                                                               : 32;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words, 16 bytes rather than 15. The 64-bit width keeps the product from overflowing.
    const uint64_t line = (uint64_t{width} * depth + 31) / 32 * 4;
    return line * height;
}

// Indexed8 does not get here, as kvf_read_image returns before it; the default serves ARGB32.
KvfPixelFormat decoded_format(QImage::Format format) {
    switch (format) {
    case QImage::Format_Grayscale8: return KVF_PIXELS_GREY;
    case QImage::Format_RGB888: return KVF_PIXELS_RGB;
    default: return KVF_PIXELS_RGBA;
    }
}

void collect_texts(const KvfSource& source, ImageTexts& texts) {
    const std::string_view id = source.reader.image_id();
    collect_image_texts(source.reader.extension(),
                        id.empty() ? nullptr : reinterpret_cast<const uint8_t*>(id.data()),
                        id.size(), texts);
}

QString text_of(const ImageText& text) { return QString::fromStdString(utf8_text(text.text)); }

void set_texts(const KvfSource& source, QImage& picture) {
    ImageTexts texts;
    collect_texts(source, texts);
    for (size_t i = 0; i < texts.count; ++i) {
        picture.setText(QString::fromLatin1(texts.texts[i].key), text_of(texts.texts[i]));
    }
}

// The colour table and the indices of a colour-mapped image that Indexed8
// keeps exactly (KvfSource); left empty for any other, or when its indices
// cannot all be decoded (the read then says why).
void take_color_table(KvfSource& source) {
    const KvfHeader* h = source.reader.header();
    const KvfPictureInfo& info = source.info;
    // More than 256 entries would not fit the one-byte indices of Indexed8. Stored indices of 16
    // bits are accepted as long as the map itself is that small.
    if (!info.color_mapped || h == nullptr || h->color_map_length == 0 ||
        h->color_map_length > 256 || (h->pixel_depth != 8 && h->pixel_depth != 16)) {
        return;
    }
    const KvfPixelFormat entry_format = info.has_alpha ? KVF_PIXELS_RGBA : KVF_PIXELS_RGB;
    // The pixel format's value doubles as its bytes per pixel, so 256 RGBA entries take 1024
    // bytes.
    const unsigned entry_bytes = static_cast<unsigned>(entry_format);
    std::vector<uint8_t> entries(size_t{h->color_map_length} * entry_bytes);
    if (kvf_decode_color_map(source.reader.get(), entry_format, entries.data(), entries.size()) !=
        KVF_OK) {
        return;
    }
    const uint32_t width = info.width, height = info.height, origin = h->color_map_origin;
    const unsigned index_bytes = h->pixel_depth / 8u;
    std::vector<uint8_t> row(size_t{width} * index_bytes);
    std::vector<uint8_t> indices(size_t{width} * height);
    // Asks for the indices as stored, not their colours. If this pass is given up partway,
    // kvf_read_image begins its own with another decode_start.
    if (source.reader.decode_start(KVF_PICTURE_IMAGE, KVF_PIXELS_STORED) != KVF_OK) return;
    for (uint32_t y = 0; y < height; ++y) {
        if (source.reader.decode_row(kvf::Span<uint8_t>(row.data(), row.size())) != KVF_OK) {
            return;
        }
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t index = row[size_t{x} * index_bytes];
            // The low byte comes first: 0x2C 0x01 is 300, which with an origin of 256 becomes
            // entry 44.
            if (index_bytes == 2) index |= uint32_t{row[size_t{x} * 2 + 1]} << 8;
            // Testing against the origin first keeps the unsigned subtraction from wrapping. With
            // origin 16 and length 16, the indices 16 to 31 pass; a single one outside gives up
            // the table for the whole image.
            if (index < origin || index - origin >= h->color_map_length) return;
            indices[size_t{y} * width + x] = static_cast<uint8_t>(index - origin);
        }
    }
    QVector<QRgb> table(h->color_map_length);
    for (int i = 0; i < table.size(); ++i) {
        const uint8_t* e = &entries[size_t(i) * entry_bytes];
        table[i] = qRgba(e[0], e[1], e[2], entry_bytes == 4 ? e[3] : 255);
    }
    // Set only after every index has passed, so each early return leaves the table empty and the
    // image is decoded to colours instead.
    source.color_table = table;
    source.indices = std::move(indices);
}

} // namespace

bool kvf_source_open(QIODevice* device, KvfSource& source) {
    // Taken first so that every later failure message can begin with it.
    if (QFileDevice* file = qobject_cast<QFileDevice*>(device)) source.name = file->fileName();
    KvfOptions options;
    kvf_options_init(&options);
    options.limits = source.limits;
    const int descriptor = file_descriptor(device);
    if (descriptor >= 0) {
        source.reader = kvf::Reader::open_descriptor(descriptor, &options);
    } else {
        if (!read_device(device, source)) return false;
        source.reader = kvf::Reader::open_memory(
            source.bytes.constData(), static_cast<size_t>(source.bytes.size()), &options);
    }
    if (!source.reader) {
        fail_at(source, QStringLiteral("cannot be read"), source.reader.last_failure());
        return false;
    }
    const KvfVerdict verdict = source.reader.verdict();
    // Only these two verdicts end the opening here; after any other, the picture info decides.
    if (verdict == KVF_VERDICT_NOT_KVF || verdict == KVF_VERDICT_UNREADABLE) {
        fail(source, QStringLiteral("not a KVF file"));
        return false;
    }
    const kvf::Result<KvfPictureInfo> info = source.reader.picture_info(KVF_PICTURE_IMAGE);
    if (!info) {
        fail(source, QStringLiteral("no image to read: ") + status_text(info.status));
        return false;
    }
    source.info = info.value;
    // Multiplied in 64 bits: 65536 x 65536 would come out as 0 in 32.
    const uint64_t pixels = uint64_t{info.value.width} * info.value.height;
    if (pixels > source.limits.max_image_pixels) {
        fail(source, QStringLiteral("the image of %1 x %2 pixels passes the limit of %3 pixels")
                         .arg(info.value.width)
                         .arg(info.value.height)
                         .arg(static_cast<qulonglong>(source.limits.max_image_pixels)));
        return false;
    }
    // The indices take a byte a pixel, so the pixel count is also their size. This must come
    // before the format is asked for, since the table changes it: 1000 x 1000 pixels need
    // 1,000,000 bytes as Indexed8 but 3,000,000 as RGB888. When the table is skipped here, the
    // byte check below fails too, as no format takes less than a byte a pixel.
    if (pixels <= source.limits.max_image_bytes) take_color_table(source);
    const uint64_t bytes = image_bytes(info.value.width, info.value.height, kvf_qt_format(source));
    if (bytes > source.limits.max_image_bytes) {
        fail(source, QStringLiteral("the image of %1 x %2 pixels needs %3 bytes, past the limit "
                                    "of %4 bytes")
                         .arg(info.value.width)
                         .arg(info.value.height)
                         .arg(static_cast<qulonglong>(bytes))
                         .arg(static_cast<qulonglong>(source.limits.max_image_bytes)));
        return false;
    }
    return true;
}

QImage::Format kvf_qt_format(KvfSource& source) {
    // An empty table reliably means no table, because take_color_table turns away a map of length
    // 0.
    if (!source.color_table.isEmpty()) return QImage::Format_Indexed8;
    switch (source.info.natural_format) {
    case KVF_PIXELS_GREY: return QImage::Format_Grayscale8;
    case KVF_PIXELS_RGBA: return QImage::Format_ARGB32;
    default: return QImage::Format_RGB888;
    }
}

QString kvf_description(const KvfSource& source) {
    ImageTexts texts;
    collect_texts(source, texts);
    QString description;
    for (size_t i = 0; i < texts.count; ++i) {
        // The blank line goes between pairs only; KvfImageHandler::write splits its description at
        // the same separator.
        if (!description.isEmpty()) description += QStringLiteral("\n\n");
        description += QString::fromLatin1(texts.texts[i].key) + QStringLiteral(": ") +
                       text_of(texts.texts[i]);
    }
    return description;
}

bool kvf_read_image(KvfSource& source, QImage& image) {
    const QImage::Format format = kvf_qt_format(source);
    const uint32_t width = source.info.width, height = source.info.height;
    // Filled locally and handed to the caller only when complete, so a failed read leaves the
    // caller's image as it was.
    QImage picture(static_cast<int>(width), static_cast<int>(height), format);
    if (picture.isNull()) {
        fail(source,
             QStringLiteral("no memory for an image of %1 x %2 pixels").arg(width).arg(height));
        return false;
    }
    if (format == QImage::Format_Indexed8) {
        picture.setColorTable(source.color_table);
        for (uint32_t y = 0; y < height; ++y) {
            // Copied row by row because the indices are packed while scan lines are padded: at
            // width 5 the rows lie 5 bytes apart here and 8 there.
            std::copy_n(&source.indices[size_t{y} * width], width,
                        picture.scanLine(static_cast<int>(y)));
        }
        set_texts(source, picture);
        image = picture;
        return true;
    }
    const KvfPixelFormat decoded = decoded_format(format);
    KvfStatus status = source.reader.decode_start(KVF_PICTURE_IMAGE, decoded);
    if (status != KVF_OK) {
        fail_at(source, QStringLiteral("cannot decode the image"), source.reader.last_failure());
        return false;
    }
    // Only ARGB32 needs a row of its own: the decoder gives the bytes R, G, B, A, while a QRgb is
    // one 32-bit value with alpha on top. The other formats decode straight into the scan line.
    std::vector<uint8_t> row(format == QImage::Format_ARGB32 ? size_t{width} * 4 : 0);
    for (uint32_t y = 0; y < height; ++y) {
        uchar* line = picture.scanLine(static_cast<int>(y));
        if (format != QImage::Format_ARGB32) {
            // The span covers the pixels without the padding: 15 of the 16 bytes for 5 RGB pixels.
            status = source.reader.decode_row(
                kvf::Span<uint8_t>(line, size_t{width} * static_cast<unsigned>(decoded)));
        } else {
            status = source.reader.decode_row(kvf::Span<uint8_t>(row.data(), row.size()));
            QRgb* pixels = reinterpret_cast<QRgb*>(line);
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = &row[size_t{x} * 4];
                pixels[x] = qRgba(p[0], p[1], p[2], p[3]);
            }
        }
        // Checked after the conversion above; whatever a failed row left there is discarded with
        // the local picture. The row in the message counts from 0.
        if (status != KVF_OK) {
            fail_at(source, QStringLiteral("the image stops at row %1").arg(y),
                    source.reader.last_failure());
            return false;
        }
    }
    set_texts(source, picture);
    image = picture;
    return true;
}
