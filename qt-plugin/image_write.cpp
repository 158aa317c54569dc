/*
 * Turns a QImage and its texts into a KVF stream on a Qt device. kvf_write_image first chooses a
 * pixel layout and converts the image to it, then takes the writer through a fixed order: image
 * header, colour map, image ID, extension area, rows, finish. One status runs through these steps,
 * and a step is taken only while it is still KVF_OK, so the first failure is the one reported. The
 * writer's bytes reach the device through write_to_device, and writer_failure turns a failed
 * status into the caller's message.
 */
#include "image_write.h"

#include <QDateTime>
#include <QStringList>

#include <cstring>
#include <vector>

#include "kvf/kvf.hpp"

namespace {

// The text's UTF-8 bytes, cut at a character's end to at most `room`.
QByteArray cut_utf8(const QString& text, int room) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= room) return bytes;
    // bytes[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so the end moves back to the lead byte: 61 C3 A9 with room 2
    // stops at 1 and keeps only 61.
    int end = room;
    while (end > 0 && (static_cast<uint8_t>(bytes[end]) & 0xc0) == 0x80) --end;
    return bytes.left(end);
}

// N is deduced from the array, and one byte of it is kept for the closing NUL: a char[41] takes at
// most 40 bytes of text.
template <size_t N>
void put_text(char (&field)[N], const QString& text) {
    const QByteArray bytes = cut_utf8(text, static_cast<int>(N) - 1);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
    field[bytes.size()] = '\0';
}

KvfExtensionArea extension_of(const QImage& image, bool alpha) {
    KvfExtensionArea e{};
    e.software_version_letter = ' '; // no version
    e.alpha_attribute = alpha ? 3 : 0;
    put_text(e.author_name, image.text(QStringLiteral("Author")));
    // An absent Comment splits into a single empty line, which leaves the first comment field
    // empty. Blank lines inside the text are kept and use up a field each.
    const QStringList lines = image.text(QStringLiteral("Comment")).split(QLatin1Char('\n'));
    for (int i = 0; i < KVF_COMMENT_LINES && i < lines.size(); ++i) {
        put_text(e.author_comments[i], lines[i]);
    }
    put_text(e.job_name, image.text(QStringLiteral("Title")));
    put_text(e.software_id, image.text(QStringLiteral("Software")));
    const QDateTime saved =
        QDateTime::fromString(image.text(QStringLiteral("Creation Time")), Qt::ISODate);
    // A missing or malformed time gives an invalid QDateTime, and the save fields then stay zero.
    // The year must fit in 16 unsigned bits, or the cast would wrap.
    if (saved.isValid() && saved.date().year() >= 0 && saved.date().year() <= 65535) {
        e.save_year = static_cast<uint16_t>(saved.date().year());
        e.save_month = static_cast<uint16_t>(saved.date().month());
        e.save_day = static_cast<uint16_t>(saved.date().day());
        e.save_hour = static_cast<uint16_t>(saved.time().hour());
        e.save_minute = static_cast<uint16_t>(saved.time().minute());
        e.save_second = static_cast<uint16_t>(saved.time().second());
    }
    return e;
}

// An Indexed8 image whose every pixel's index is inside its colour table.
bool indices_inside_table(const QImage& image) {
    // An Indexed8 image refused here is no error: kvf_write_image goes on to convert it to true
    // colour, with alpha or without.
    if (image.format() != QImage::Format_Indexed8 || image.colorCount() == 0) return false;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] >= image.colorCount()) return false;
        }
    }
    return true;
}

struct DeviceOutput {
    QIODevice* device;
};

int write_to_device(void* context, const void* data, size_t length) {
    QIODevice* device = static_cast<DeviceOutput*>(context)->device;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const qint64 written = device->write(bytes, static_cast<qint64>(length));
        // A device may take fewer bytes than offered, so the loop goes on with the rest. Zero
        // counts as a failure like -1, since otherwise the loop could spin forever.
        if (written <= 0) return EIO;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return 0;
}

QString writer_failure(const kvf::Writer& writer, KvfStatus status, const QIODevice* device) {
    const KvfWriterFailure failure = writer.last_failure();
    QString cause = QString::fromUtf8(kvf_status_text(status));
    if (status == KVF_WRITE_FAILED && !device->errorString().isEmpty()) {
        cause += QStringLiteral(" (") + device->errorString() + QStringLiteral(")");
    }
    if (failure.field != KVF_FIELD_NONE) {
        cause += QStringLiteral(", field ") +
                 QString::fromUtf8(writer.failed_field().data(),
                                   static_cast<int>(writer.failed_field().size()));
    }
    return QStringLiteral("cannot write the KVF file: ") + cause;
}

} // namespace

bool kvf_write_image(const QImage& image, bool run_length, QIODevice* device, QString& failure) {
    // A null image is 0 x 0 and is refused here, before the writer exists.
    if (image.isNull() || image.width() > 65535 || image.height() > 65535) {
        failure = QStringLiteral("cannot write an image of %1 x %2 pixels as KVF (1 to 65535 "
                                 "each way)")
                      .arg(image.width())
                      .arg(image.height());
        return false;
    }
    QImage rows;
    KvfWriteImage header;
    kvf_write_image_init(&header);
    header.width = static_cast<uint32_t>(image.width());
    header.height = static_cast<uint32_t>(image.height());
    header.first_pixel = KVF_TOP_LEFT;
    header.flags = KVF_WRITE_STAMP;
    KvfPixelFormat format;
    unsigned channels;
    const bool alpha = image.hasAlphaChannel();
    // Tested first, so an indexed image with a grey table still keeps its table.
    if (indices_inside_table(image)) {
        rows = image;
        header.image_type = 1;
        header.pixel_depth = 8;
        if (alpha) header.attribute_bits = 8;
        format = KVF_PIXELS_STORED;
        channels = 1;
    } else if (image.format() == QImage::Format_Grayscale8 ||
               (image.isGrayscale() && !alpha && image.format() != QImage::Format_Indexed8)) {
        rows = image.convertToFormat(QImage::Format_Grayscale8);
        header.image_type = 3;
        header.pixel_depth = 8;
        format = KVF_PIXELS_GREY;
        channels = 1;
    } else if (alpha) {
        rows = image.convertToFormat(QImage::Format_RGBA8888);
        header.image_type = 2;
        header.pixel_depth = 32;
        header.attribute_bits = 8;
        format = KVF_PIXELS_RGBA;
        channels = 4;
    } else {
        rows = image.convertToFormat(QImage::Format_RGB888);
        header.image_type = 2;
        header.pixel_depth = 24;
        format = KVF_PIXELS_RGB;
        channels = 3;
    }
    if (run_length) header.image_type += 8;

    // Declared before the writer, which is handed its address, so that it is destroyed after the
    // writer.
    DeviceOutput output{device};
    kvf::Writer writer = kvf::Writer::to_callback(write_to_device, &output);
    KvfStatus status = writer.status();
    if (status == KVF_OK) status = writer.set_image(header);
    // Run-length has added 8 to the type, so the remainder finds colour-mapped images either way:
    // 1 % 8 and 9 % 8 are both 1.
    if (status == KVF_OK && header.image_type % 8 == 1) {
        std::vector<uint8_t> entries;
        for (const QRgb colour : image.colorTable()) {
            entries.push_back(static_cast<uint8_t>(qRed(colour)));
            entries.push_back(static_cast<uint8_t>(qGreen(colour)));
            entries.push_back(static_cast<uint8_t>(qBlue(colour)));
            if (alpha) entries.push_back(static_cast<uint8_t>(qAlpha(colour)));
        }
        status = writer.set_color_map(0, static_cast<uint32_t>(image.colorCount()), alpha ? 32 : 24,
                                      alpha ? KVF_PIXELS_RGBA : KVF_PIXELS_RGB,
                                      kvf::Span<const uint8_t>(entries.data(), entries.size()));
    }
    const QByteArray id = cut_utf8(image.text(QStringLiteral("Description")), 255);
    if (status == KVF_OK && !id.isEmpty()) {
        status =
            writer.set_image_id(std::string_view(id.constData(), static_cast<size_t>(id.size())));
    }
    if (status == KVF_OK) status = writer.set_extension(extension_of(image, alpha));
    // QImage pads its scan lines to a multiple of four bytes, and the padding must not reach the
    // writer: a 5-pixel RGB row is 15 bytes in a 16-byte line.
    const size_t row_bytes = size_t{header.width} * channels;
    for (int y = 0; status == KVF_OK && y < rows.height(); ++y) {
        status = writer.write_rows(format,
                                   kvf::Span<const uint8_t>(rows.constScanLine(y), row_bytes), 1);
    }
    if (status == KVF_OK) status = writer.finish();
    if (status != KVF_OK) {
        failure = writer_failure(writer, status, device);
        return false;
    }
    return true;
}
