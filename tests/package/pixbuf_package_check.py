"""Loads one file through GdkPixbuf with the loaders cache given, which must
list the module given alone; prints the format's name and the size:
    pixbuf_package_check.py CACHE MODULE FILE
"""
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def main():
    cache, module, path = sys.argv[1:4]
    with open(cache, encoding="utf-8") as f:
        listed = [line.strip().split('"')[1] for line in f
                  if line.startswith('"') and line.strip().endswith('.so"')]
    if listed != [module]:
        print(f"the loaders cache lists {listed}, not {module} alone", file=sys.stderr)
        return 1
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    found, _, _ = GdkPixbuf.Pixbuf.get_file_info(path)
    print(found.get_name(), pixbuf.get_width(), pixbuf.get_height())
    return 0


if __name__ == "__main__":
    sys.exit(main())
