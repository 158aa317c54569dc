// The Qt plugin's reading on a QBuffer, as QImageReader drives it: the
// content check, the size, format and description, then the image, under
// a pixel limit; an image read is written back through the writer, plain
// and run-length, and read again.  Needs no QGuiApplication: QImage works
// without one.  Besides memory safety: an image read has the size and
// format told before it, a failure always says why, and the image written
// back reads as the same pixels.
#include <QBuffer>
#include <QImage>

#include <cstdlib>

#include "header_check.h"
#include "image_read.h"
#include "image_write.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qInstallMessageHandler(quiet);
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return 0;
    kvf_device_looks_like_kvf(&buffer);
    if (buffer.pos() != 0) std::abort();
    KvfSource source;
    source.limits = KvfLimits{1u << 18, 1u << 20, 1u << 20};
    if (!kvf_header_plausible(&buffer) || !kvf_source_open(&buffer, source)) {
        if (!kvf_header_plausible(&buffer)) return 0;
        if (source.failure.isEmpty()) std::abort();
        return 0;
    }
    const QImage::Format format = kvf_qt_format(source);
    kvf_description(source);
    QImage image;
    if (!kvf_read_image(source, image)) {
        if (source.failure.isEmpty() || !image.isNull()) std::abort();
        return 0;
    }
    if (image.format() != format || image.width() != static_cast<int>(source.info.width) ||
        image.height() != static_cast<int>(source.info.height)) {
        std::abort();
    }
    for (const bool run_length : {false, true}) {
        QByteArray written;
        QBuffer output(&written);
        QString failure;
        if (!output.open(QIODevice::WriteOnly) ||
            !kvf_write_image(image, run_length, &output, failure)) {
            std::abort();
        }
        output.close();
        if (!output.open(QIODevice::ReadOnly)) std::abort();
        KvfSource again;
        QImage back;
        if (!kvf_source_open(&output, again) || !kvf_read_image(again, back)) std::abort();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (back.pixel(x, y) != image.pixel(x, y)) std::abort();
            }
        }
    }
    return 0;
}
