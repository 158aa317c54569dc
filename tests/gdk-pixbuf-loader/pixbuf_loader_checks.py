"""The KVF loader through GdkPixbuf: the loaders cache must list our module
alone (else nothing is loaded), then every readable fixture and sample by
Pixbuf.new_from_file, Pixbuf.get_file_info and a PixbufLoader of the type
"kvf" fed in small pieces, its size, alpha, pixels and text options against
the library's own decode; every damaged file gives a GLib.Error.

Run by pixbuf_loader_test.sh:  pixbuf_loader_checks.py CACHE MODULE FOLDER
Exit status 0 when every check held, 1 otherwise.
"""
import os
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

import kvf  # noqa: E402

failures = []

# The texts of the fixtures that carry them (desktop_fixtures.cpp).
FIXTURE_TEXTS = {
    "tEXt::Author": "Ada L\u00f3pez",
    "tEXt::Comment": "first line\nthird line",
    "tEXt::Creation Time": "1991-05-17T13:05:09",
    "tEXt::Software": "painter 2.13b",
    "tEXt::Title": "caf\u00e9",
    "tEXt::Description": "pic",
}
WITH_TEXTS = {"alpha-texts.pmr", "alpha-bit.zeb", "mapped.kvf", "mapped-alpha.kvf"}
SAMPLES = {"truecolor.kvf", "extended.kvf", "colormapped.kvf"}

# What each damaged file's error must say.
CAUSES = {
    "cut.kvf": "image cannot be decoded",
    "cut-run-length.kvf": "image cannot be decoded",
    "over-limit.kvf": "65535 x 65535 pixels passes the limit",
    "stamp-only.kvf": "no image to load",
    "not-kvf.kvf": "not a KVF file",
}


def fail(name, text):
    failures.append(f"{name}: {text}")


def cached_modules(cache):
    """The module paths the cache lists: the first quoted line of each
    block."""
    modules, in_block = [], False
    with open(cache, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                in_block = False
                continue
            if not in_block:
                modules.append(line.split('"')[1])
                in_block = True
    return modules


def pixels_of(pixbuf):
    """The pixbuf's rows without their padding."""
    width, height = pixbuf.get_width(), pixbuf.get_height()
    channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    return b"".join(data[y * stride:y * stride + width * channels] for y in range(height))


def check_pixbuf(name, how, pixbuf, path):
    with kvf.open(path) as reader:
        info = reader.picture_info()
        alpha = info.mode == "RGBA"
        want = reader.decode("RGBA" if alpha else "RGB")
    got = (pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_has_alpha())
    if got != (info.width, info.height, alpha):
        fail(name, f"{how}: size and alpha {got} instead of {(info.width, info.height, alpha)}")
        return
    if pixels_of(pixbuf) != want.tobytes():
        fail(name, f"{how}: pixels differ from the library's decode")
    if name in SAMPLES:
        return
    texts = {key: pixbuf.get_option(key) for key in FIXTURE_TEXTS if pixbuf.get_option(key)}
    expected = FIXTURE_TEXTS if name in WITH_TEXTS else {}
    if texts != expected:
        fail(name, f"{how}: texts {texts} instead of {expected}")


def load_in_pieces(path, piece=7):
    loader = GdkPixbuf.PixbufLoader.new_with_type("kvf")
    with open(path, "rb") as f:
        data = f.read()
    try:
        for at in range(0, len(data), piece):
            loader.write(data[at:at + piece])
    finally:
        loader.close()  # raises the loader's error
    return loader.get_pixbuf()


def check_readable(folder):
    names = sorted(os.listdir(folder))
    print(f"{len(names)} readable files: {' '.join(names)}")
    for name in names:
        path = os.path.join(folder, name)
        try:
            check_pixbuf(name, "new_from_file", GdkPixbuf.Pixbuf.new_from_file(path), path)
            check_pixbuf(name, "loader in pieces", load_in_pieces(path), path)
        except GLib.Error as error:
            fail(name, f"not loaded: {error.message}")
            continue
        found, width, height = GdkPixbuf.Pixbuf.get_file_info(path)
        with kvf.open(path) as reader:
            info = reader.picture_info()
        if found is None or found.get_name() != "kvf" or (width, height) != (info.width, info.height):
            fail(name, f"get_file_info gives {found and found.get_name()} {width} x {height}")


def check_damaged(folder):
    names = sorted(os.listdir(folder))
    print(f"{len(names)} damaged files: {' '.join(names)}")
    for name in names:
        path = os.path.join(folder, name)
        for how, load in (("new_from_file", GdkPixbuf.Pixbuf.new_from_file),
                          ("loader in pieces", load_in_pieces)):
            try:
                load(path)
                fail(name, f"{how}: loaded")
            except GLib.Error as error:
                if CAUSES[name] not in error.message:
                    fail(name, f"{how}: the error says {error.message!r}")


def main():
    cache, module, folder = sys.argv[1:4]
    modules = cached_modules(cache)
    if modules != [module]:
        print(f"the loaders cache lists {modules}, not our module alone: nothing is loaded")
        return 1
    formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
    ours = formats.get("kvf")
    if ours is None:
        print(f"GdkPixbuf offers no format kvf among {sorted(formats)}")
        return 1
    if ours.get_mime_types() != ["image/x-kvf"] or \
            sorted(ours.get_extensions()) != ["hyq", "kvf", "ozl", "pmr", "zeb"]:
        fail("kvf", f"format {ours.get_mime_types()} {ours.get_extensions()}")
    check_readable(os.path.join(folder, "good"))
    check_damaged(os.path.join(folder, "damaged"))
    for line in failures:
        print(line)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
