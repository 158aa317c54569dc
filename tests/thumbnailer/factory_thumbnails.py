"""Thumbnails of the fixtures made by GNOME's own thumbnail factory, as
Nautilus makes them: the type Gio gives each file, can_thumbnail, then
generate_thumbnail, and the pixbuf's size and pixels against the manifest.

Run by factory_test.sh under Debian's /usr/bin/python3, with the data
folders, the MIME database and the thumbnailer already set up:
    factory_thumbnails.py FOLDER
FOLDER holds the fixtures and manifest.txt (NAME SIZE WIDTH HEIGHT
X,Y,R,G,B,A ...).  Exit status 0 when every check held, 1 otherwise.
"""
import os
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gio, GLib, GnomeDesktop  # noqa: E402

MIME_TYPE = "image/x-kvf"
SIZES = {
    128: GnomeDesktop.DesktopThumbnailSize.NORMAL,
    256: GnomeDesktop.DesktopThumbnailSize.LARGE,
    512: GnomeDesktop.DesktopThumbnailSize.XLARGE,
    1024: GnomeDesktop.DesktopThumbnailSize.XXLARGE,
}

failures = []


def fail(name, text):
    failures.append(f"{name}: {text}")


def file_facts(path):
    """The content type Gio gives the file, its URI and its mtime."""
    file = Gio.File.new_for_path(path)
    info = file.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
    return info.get_content_type(), file.get_uri(), info.get_modification_date_time().to_unix()


def check_pixbuf(name, pixbuf, width, height, checks):
    if (pixbuf.get_width(), pixbuf.get_height()) != (width, height):
        fail(name, f"pixbuf is {pixbuf.get_width()} x {pixbuf.get_height()}, not {width} x {height}")
        return
    if not pixbuf.get_has_alpha() or pixbuf.get_n_channels() != 4:
        fail(name, "pixbuf is not RGBA")
        return
    pixels = pixbuf.get_pixels()
    stride = pixbuf.get_rowstride()
    for check in checks:
        x, y, *colour = (int(v) for v in check.split(","))
        at = y * stride + x * 4
        found = list(pixels[at:at + 4])
        if found != colour:
            fail(name, f"pixel {x},{y} is {found}, not {colour}")


def main():
    folder = sys.argv[1]
    factories = {}
    cases = []
    with open(os.path.join(folder, "manifest.txt")) as manifest:
        for line in manifest:
            name, size, width, height, *checks = line.split()
            cases.append((name, int(size), int(width), int(height), checks))
    # A file the thumbnailer refuses (shorter than a header): the factory
    # must report the failure, not a picture.
    refused = os.path.join(folder, "refused.kvf")
    with open(refused, "wb") as out:
        out.write(bytes([0, 1, 2, 3, 0xFF, 0xFE, 0, 7, 9, 0]))

    for name, size, width, height, checks in cases + [("refused.kvf", 128, 0, 0, None)]:
        content_type, uri, mtime = file_facts(os.path.join(folder, name))
        if content_type != MIME_TYPE:
            # The factory is asked only about our type.
            fail(name, f"Gio gives the type {content_type}, not {MIME_TYPE}")
            continue
        factory = factories.setdefault(size, GnomeDesktop.DesktopThumbnailFactory.new(SIZES[size]))
        if not factory.can_thumbnail(uri, MIME_TYPE, mtime):
            fail(name, f"the factory cannot thumbnail {MIME_TYPE}")
            continue
        try:
            pixbuf = factory.generate_thumbnail(uri, MIME_TYPE, None)
        except GLib.Error as error:
            if checks is not None:
                fail(name, f"the factory failed: {error.message}")
            continue
        if checks is None:
            fail(name, "the factory made a thumbnail of a file that is not KVF")
        elif pixbuf is None:
            fail(name, "the factory gave no pixbuf")
        else:
            check_pixbuf(name, pixbuf, width, height, checks)
            print(f"{name}: {pixbuf.get_width()} x {pixbuf.get_height()} from the factory at size {size}")

    # Only our thumbnailer is known: not even PNG files can be thumbnailed.
    factory = factories[128]
    if factory.can_thumbnail("file:///nowhere/picture.png", "image/png", 0):
        fail("image/png", "the factory knows another thumbnailer")

    for text in failures:
        print(f"FAIL {text}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
