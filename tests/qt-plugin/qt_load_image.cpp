// Reads one image through the Qt plugins of one folder alone, as the
// package test does with the unpacked Qt plugin: Qt must offer its own
// formats plus "kvf" and nothing more, then the file is read by its name.
// Prints "WIDTH HEIGHT FORMAT" (the QImage format's number).
//   qt_load_image PLUGIN_ROOT FILE
#include <QCoreApplication>
#include <QImageReader>

#include <cstdio>

#include "plugin_search.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qt_load_image PLUGIN_ROOT FILE\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    if (!use_our_plugin_alone(QString::fromLocal8Bit(argv[1]))) return 1;
    QImageReader reader(QString::fromLocal8Bit(argv[2]));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qUtf8Printable(reader.errorString()));
        return 1;
    }
    std::printf("%d %d %d\n", image.width(), image.height(), static_cast<int>(image.format()));
    return 0;
}
