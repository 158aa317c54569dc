/*
 * Tells Qt what can be done with a device and makes its handler: a format asked for by name is
 * accepted without a look at the device, while an empty name needs an open device that passes the
 * strict check.
 */
#include "image_plugin.h"

#include "header_check.h"
#include "image_handler.h"

QImageIOPlugin::Capabilities KvfImagePlugin::capabilities(QIODevice* device,
                                                          const QByteArray& format) const {
    if (format == "kvf") return Capabilities(CanRead | CanWrite);
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
    Capabilities capabilities;
    // Content alone offers reading, never writing.
    if (device->isReadable() && kvf_device_looks_like_kvf(device)) capabilities |= CanRead;
    return capabilities;
}

QImageIOHandler* KvfImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    QImageIOHandler* handler = new KvfImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("kvf") : format);
    return handler;
}
