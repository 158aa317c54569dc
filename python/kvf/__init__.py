"""KVF raster image files from Python, over libkvf 2's C interface.

    import kvf
    with kvf.open("photo.kvf") as reader:
        print(reader.verdict, reader.header.width, reader.header.height)
        image = reader.decode("RGB")      # a kvf.DecodedImage
        array = numpy.asarray(image)      # (height, width, 3), no copy

Opening
    :func:`open` opens and scans a file once and gives a :class:`Reader`, a
    context manager that releases the C reader: from a path (with
    ``try_extensions=True`` also the names with .kvf, .ozl, .pmr, .hyq or
    .zeb, as the programs look them up), a bytes-like object (read in
    place) or a binary file object.  ``limits`` takes a :class:`Limits`.

What the scan found
    ``Reader.verdict`` ("valid", "damaged", "not-kvf", "unreadable") and
    ``Reader.problems`` (:class:`Problem`, errors first) are what
    ``kvfinfo --check`` reports; ``Reader.areas`` (:class:`Area`) lists the
    file's areas in file order; ``header``, ``footer``, ``extension`` and
    ``image_id`` are the records (:class:`Header`, :class:`Footer`,
    :class:`Extension`, :class:`Text`), None where the file has none.

Decoding
    ``Reader.picture_info()`` (:class:`PictureInfo`) says what a picture
    holds; ``Reader.decode(mode)`` and ``Reader.stamp(mode)`` decode the
    image and the postage stamp into a :class:`DecodedImage` ("L", "RGB" or
    "RGBA", rows top first), whose memory NumPy can share.

Text fields
    Each is a :class:`Text`, a ``str``: its bytes up to the first zero,
    as UTF-8 when they are valid UTF-8, else each byte as the code point
    of the same value, as ``kvfinfo --json`` writes them; ``.raw`` holds
    the bytes.

Errors
    Every failure raises :class:`Error` (an ``OSError``) with the
    library's :class:`Status`, its text, the file offset and errno;
    :class:`LimitError` for a file past the limits, before the pixels'
    memory is taken.  ``NO_LIMIT`` (2**64 - 1) lifts a limit of
    :class:`Limits`; ``DEFAULT_LIMIT`` (2**30) is the library's default of
    each.

Writing
    :func:`write` writes a file from a NumPy array or bytes (modes L, LA,
    P with a palette, RGB, RGBA) to a path or a binary file object:
    ``kvf.write("copy.kvf", array)``, ``kvf.write("mapped.kvf", indices,
    palette=[(0, 0, 0), (255, 0, 0)])``; run-length and with a postage
    stamp unless ``rle=False`` or ``stamp=False``, and the Pillow plugin's
    ``info`` keys as further arguments.

Pillow
    ``import kvf.pillow`` adds the format to Pillow as "KVF":
    ``PIL.Image.open(path, formats=["KVF"])`` and ``im.save("x.kvf")``;
    ``pydoc3 kvf.pillow`` says more.

The library
    The shared library is loaded by its name libkvf.so.2, or from the path
    in the environment variable KVF_LIBRARY (a build tree's
    build/format/libkvf.so.2, for example); importing this package raises
    ImportError naming both when neither loads.  :func:`library_version`
    and :func:`library_origin` tell which was loaded.  The C interface and
    its rules are in the manual page kvf(3).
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
