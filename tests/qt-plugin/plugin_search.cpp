/*
 * Asks Qt for its formats twice, first with no plugin folder and then with `plugin_root` alone,
 * and compares the lists. The library path stays at `plugin_root` afterwards, so the caller's
 * reads use it too.
 */
#include "plugin_search.h"

#include <QCoreApplication>
#include <QImageReader>

#include <algorithm>
#include <cstdio>

bool use_our_plugin_alone(const QString& plugin_root) {
    QCoreApplication::setLibraryPaths(QStringList());
    QList<QByteArray> expected = QImageReader::supportedImageFormats();
    expected.append("kvf");
    // The lists are compared in order, so "kvf" must move to its sorted place.
    std::sort(expected.begin(), expected.end());
    QCoreApplication::setLibraryPaths(QStringList{plugin_root});
    const QList<QByteArray> offered = QImageReader::supportedImageFormats();
    if (offered != expected) {
        std::fprintf(stderr, "Qt offers the formats %s instead of its own plus kvf: %s\n",
                     offered.join(' ').constData(), expected.join(' ').constData());
        return false;
    }
    if (!QImageReader::supportedMimeTypes().contains("image/x-kvf")) {
        std::fprintf(stderr, "Qt does not offer the MIME type image/x-kvf\n");
        return false;
    }
    return true;
}
