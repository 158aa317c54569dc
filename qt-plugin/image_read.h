// Reading a KVF file from a Qt device through libkvf: the file is opened
// once (a file's descriptor with positional reads, any other device's
// bytes held under the library's default limit), then its size, the
// QImage format it gives, its texts and its pixels are asked of the
// reader.  Every failure is a message naming the cause; nothing aborts.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <QVector>

#include <vector>

#include "kvf/kvf.hpp"

struct KvfSource {
    // The library's default limits; the pixels and bytes bound the QImage
    // too, and the bytes what is held of a device.
    KvfLimits limits{KVF_DEFAULT_LIMIT, KVF_DEFAULT_LIMIT, KVF_DEFAULT_LIMIT};
    QByteArray bytes; // a device's bytes, when it is not a file of its own
    kvf::Reader reader;
    KvfPictureInfo info{};
    QString name; // the file's name, for messages; empty for other devices
    QString failure;
    // A colour-mapped image whose map holds at most 256 entries and whose
    // every index is inside it: the map as a colour table, and each pixel's
    // index less the map's origin, rows top first.  Empty otherwise.
    QVector<QRgb> color_table;
    std::vector<uint8_t> indices;
};

// Opens and scans the device's file and tells what its image holds; false
// with `source.failure` set when it holds no image the plugin can give (not
// KVF, no image, an unsupported kind, over the limits).
bool kvf_source_open(QIODevice* device, KvfSource& source);

// The QImage format the image is read into: Indexed8 for an image with a
// colour table (above), else Grayscale8, RGB888 or ARGB32 (straight alpha)
// as the image's colours need.
QImage::Format kvf_qt_format(KvfSource& source);

// The file's texts as "Key: text" pairs between blank lines, as
// QImageReader takes them apart into text keys.
QString kvf_description(const KvfSource& source);

// The whole image, row by row, with its texts; false with
// `source.failure` set when a row cannot be decoded.
bool kvf_read_image(KvfSource& source, QImage& image);
