// The Qt image I/O handler of the format "kvf": reads through libkvf
// (image_read.h), the file opened on the first question asked of it, once;
// writes through libkvf's writer (image_write.h), run-length when the
// option CompressionRatio is above 0 (QImageWriter::setCompression(1)),
// with the image's texts and those QImageWriter::setText gave.  A failure is logged under the category "kvf.imageio" with its
// cause; QImageReader then reports the read as failed.
#pragma once

#include <QImageIOHandler>
#include <QLoggingCategory>

#include <memory>

#include "image_read.h"

Q_DECLARE_LOGGING_CATEGORY(kvf_image_io)

class KvfImageHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

private:
    // The opened source, or null after a failure (logged once).
    KvfSource* source() const;

    mutable std::unique_ptr<KvfSource> source_;
    mutable bool tried_ = false;
    int compression_ = 0;
    QString description_; // texts QImageWriter::setText gave, as "Key: text" pairs
};
