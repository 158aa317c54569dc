"""KVF raster image files from Python, over libkvf 2's C interface.

    import kvf
    with kvf.open("photo.kvf") as reader:
        print(reader.verdict, reader.header.width, reader.header.height)
        image = reader.decode("RGB")      # a kvf.DecodedImage
        array = numpy.asarray(image)      # (height, width, 3), no copy

    kvf.write("copy.kvf", array)          # a NumPy array: L, LA, RGB, RGBA
    kvf.write("mapped.kvf", indices, palette=[(0, 0, 0), (255, 0, 0)])

``import kvf.pillow`` adds the format to Pillow as "KVF", for reading and
saving.

The shared library is loaded by its name libkvf.so.2, or from the path in
the environment variable KVF_LIBRARY; importing this package raises
ImportError naming both when neither loads.

``NO_LIMIT`` (2**64 - 1) lifts a limit of :class:`Limits`;
``DEFAULT_LIMIT`` (2**30) is the library's default of each.
"""

from ._errors import Error, LimitError, Status
from ._pixels import DecodedImage
from ._reader import (DEFAULT_LIMIT, NO_LIMIT, Limits, Reader, library_origin,
                      library_version, open, status_text)
from ._records import Area, Extension, Footer, Header, PictureInfo, Problem, Text
from ._writer import write

__all__ = [
    "Area",
    "DEFAULT_LIMIT",
    "DecodedImage",
    "Error",
    "Extension",
    "Footer",
    "Header",
    "LimitError",
    "Limits",
    "NO_LIMIT",
    "PictureInfo",
    "Problem",
    "Reader",
    "Status",
    "Text",
    "library_origin",
    "library_version",
    "open",
    "status_text",
    "write",
]

__version__ = "1.1"
