// The Qt image format plugin of KVF files: the format "kvf", the MIME type
// image/x-kvf (kvf.json).  A device named for the format is handed to the
// handler; one reached by its content alone only when it looks like a KVF
// file beyond doubt (header_check.h), since the format has no magic number.
#pragma once

#include <QImageIOPlugin>

class KvfImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "kvf.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};
