/*
 * Answers Qt's image calls from a source that is opened once, when a read or an option first needs
 * it, and whose outcome is kept for the handler's life. Writing does not use that source: it takes
 * the compression and texts stored by earlier setOption calls, so those must come before write.
 */
#include "image_handler.h"

#include <QImage>
#include <QSize>
#include <QVariant>

#include "header_check.h"
#include "image_write.h"

Q_LOGGING_CATEGORY(kvf_image_io, "kvf.imageio")

bool KvfImageHandler::canRead() const {
    // Once opening was tried, its outcome is the answer: the device may have been read to its end
    // by then, and a peek would no longer find the header.
    if (tried_) return source_ != nullptr;
    if (!kvf_header_plausible(device())) return false;
    const_cast<KvfImageHandler*>(this)->setFormat("kvf");
    return true;
}

KvfSource* KvfImageHandler::source() const {
    if (!tried_) {
        // Set before the attempt, so a failure is not retried; the null source_ then stands for
        // it.
        tried_ = true;
        source_ = std::make_unique<KvfSource>();
        if (device() == nullptr || !kvf_source_open(device(), *source_)) {
            qCWarning(kvf_image_io, "%s", qUtf8Printable(source_->failure));
            source_.reset();
        }
    }
    return source_.get();
}

bool KvfImageHandler::read(QImage* image) {
    KvfSource* opened = source();
    if (opened == nullptr || image == nullptr) return false;
    if (!kvf_read_image(*opened, *image)) {
        qCWarning(kvf_image_io, "%s", qUtf8Printable(opened->failure));
        return false;
    }
    return true;
}

bool KvfImageHandler::write(const QImage& image) {
    QImage with_texts = image;
    for (const QString& pair : description_.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        // The first ": " divides key from text, so "Note: a: b" gives "Note" and "a: b". A part
        // without one, or with an empty key, is dropped. A key the image already has gets the new
        // text, in the copy only.
        const int colon = pair.indexOf(QStringLiteral(": "));
        if (colon > 0) with_texts.setText(pair.left(colon), pair.mid(colon + 2));
    }
    QString failure;
    if (device() == nullptr || !kvf_write_image(with_texts, compression_ > 0, device(), failure)) {
        qCWarning(kvf_image_io, "%s", qUtf8Printable(failure));
        return false;
    }
    return true;
}

void KvfImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == CompressionRatio) compression_ = value.toInt();
    if (option == Description) description_ = value.toString();
}

QVariant KvfImageHandler::option(ImageOption option) const {
    // Answered before source() is called, so asking for it does not try to open a device meant for
    // writing.
    if (option == CompressionRatio) return compression_;
    KvfSource* opened = source();
    if (opened == nullptr) return QVariant();
    switch (option) {
    case Size:
        return QSize(static_cast<int>(opened->info.width), static_cast<int>(opened->info.height));
    case ImageFormat: return QVariant(static_cast<int>(kvf_qt_format(*opened)));
    case Description: return kvf_description(*opened);
    default: return QVariant();
    }
}

bool KvfImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Description ||
           option == CompressionRatio;
}
