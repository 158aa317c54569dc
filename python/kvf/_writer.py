"""Writing KVF files: :func:`write` over libkvf's writer (kvf_writer_*)."""

import ctypes
import datetime
import errno
import fractions
import os
import re

from . import _library as lib
from ._errors import Status, error_for
from ._reader import _library

c_u8, c_u16, c_u32, c_u64, c_i32 = lib.c_u8, lib.c_u16, lib.c_u32, lib.c_u64, lib.c_i32

PIXELS_STORED = lib.PIXELS_STORED

# KvfWriteImage.flags
WRITE_PLAIN = 0x2
WRITE_STAMP = 0x4

_FIELD_NAMES_OF_INFO = {
    "author_name": "author",
    "author_comments": "comments",
    "job_name": "job",
    "software_id": "software",
}


class KvfWriterFailure(ctypes.Structure):
    _fields_ = [
        ("status", c_u32),
        ("system_error", c_i32),
        ("field", c_u32),
        ("index", c_u32),
        ("offset", c_u64),
    ]


class KvfWriteImage(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("width", c_u32),
        ("height", c_u32),
        ("image_type", c_u32),
        ("pixel_depth", c_u32),
        ("attribute_bits", c_u32),
        ("first_pixel", c_u32),
        ("x_origin", c_u32),
        ("y_origin", c_u32),
        ("flags", c_u32),
        ("reserved", c_u32),
    ]


# Checked against the compiler's layout with the records of _library.
lib.RECORDS.update({cls.__name__: cls for cls in (KvfWriterFailure, KvfWriteImage)})

_write_function = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_size_t)
_writer_p = ctypes.c_void_p
_status = ctypes.c_int
_PROTOTYPES = {
    "kvf_writer_create": (_status, [ctypes.POINTER(lib.KvfOptions), ctypes.POINTER(_writer_p)]),
    "kvf_writer_close": (None, [_writer_p]),
    "kvf_writer_last_failure": (KvfWriterFailure, [_writer_p]),
    "kvf_writer_field_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kvf_write_image_init": (None, [ctypes.POINTER(KvfWriteImage)]),
    "kvf_writer_to_path": (_status, [_writer_p, ctypes.c_char_p]),
    "kvf_writer_to_callback": (_status, [_writer_p, _write_function, ctypes.c_void_p]),
    "kvf_writer_set_image": (_status, [_writer_p, ctypes.POINTER(KvfWriteImage)]),
    "kvf_writer_set_image_id": (_status, [_writer_p, ctypes.c_char_p, ctypes.c_size_t]),
    "kvf_writer_set_color_map": (
        _status, [_writer_p, c_u32, c_u32, c_u32, ctypes.c_int, ctypes.c_char_p,
                  ctypes.c_size_t]),
    "kvf_writer_set_extension": (_status, [_writer_p, ctypes.POINTER(lib.KvfExtensionArea)]),
    "kvf_writer_write_rows": (
        _status, [_writer_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, c_u32]),
    "kvf_writer_finish": (_status, [_writer_p]),
}

_c = {}
for _name, (_result, _arguments) in _PROTOTYPES.items():
    _function = getattr(_library.handle, _name)
    _function.restype = _result
    _function.argtypes = _arguments
    _c[_name] = _function

# mode: (image type uncompressed, pixel depth, attribute bits, rows' pixel format, bytes a pixel)
_MODES = {
    "L": (3, 8, 0, lib.PIXELS_GREY, 1),
    "LA": (2, 32, 8, lib.PIXELS_RGBA, 2),
    "RGB": (2, 24, 0, lib.PIXELS_RGB, 3),
    "RGBA": (2, 32, 8, lib.PIXELS_RGBA, 4),
    "P": (1, 8, 0, PIXELS_STORED, 1),
}
_MODE_OF_CHANNELS = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}
_VERSION = re.compile(r"^(.*) (\d+)\.(\d+)([A-Za-z]?)$")


def _pixels_of(pixels, mode, palette, width, height):
    """(mode, width, height, bytes of the rows) from a NumPy array or a
    bytes-like object."""
    shape = getattr(pixels, "shape", None)
    if shape is not None:
        import numpy
        array = numpy.ascontiguousarray(pixels)
        if array.dtype != numpy.uint8:
            raise ValueError(f"kvf.write: pixels of {array.dtype}, not uint8")
        if array.ndim == 2:
            guessed = "P" if palette is not None else "L"
        elif array.ndim == 3 and array.shape[2] in _MODE_OF_CHANNELS:
            guessed = _MODE_OF_CHANNELS[array.shape[2]]
        else:
            raise ValueError(f"kvf.write: pixels of shape {array.shape}")
        height, width = array.shape[:2]
        data = array.tobytes()
        mode = mode or guessed
        if mode != guessed and not (mode == "P" and guessed == "L"):
            raise ValueError(f"kvf.write: pixels of shape {array.shape} are not of mode {mode}")
    else:
        if width is None or height is None:
            raise ValueError("kvf.write: bytes need width= and height=")
        data = bytes(memoryview(pixels).cast("B"))
        per_pixel, rest = divmod(len(data), max(width * height, 1))
        if rest != 0 or per_pixel not in _MODE_OF_CHANNELS:
            raise ValueError(f"kvf.write: {len(data)} bytes are not {width} x {height} pixels")
        mode = mode or ("P" if palette is not None and per_pixel == 1
                        else _MODE_OF_CHANNELS[per_pixel])
    if mode not in _MODES:
        raise ValueError(f"kvf.write: mode {mode} cannot be written; convert to L, LA, P, "
                         "RGB or RGBA first")
    if len(data) != width * height * _MODES[mode][4]:
        raise ValueError(f"kvf.write: {len(data)} bytes are not {width} x {height} pixels "
                         f"of mode {mode}")
    if mode == "LA":
        grey, alpha = data[0::2], data[1::2]
        rgba = bytearray(len(data) * 2)
        for k in range(3):
            rgba[k::4] = grey
        rgba[3::4] = alpha
        data = bytes(rgba)
    return mode, width, height, data


def _palette_entries(palette):
    """(entry size, stored-as RGB or RGBA bytes, entry count) of a sequence
    of RGB or RGBA tuples, or of a flat bytes-like of RGB triples."""
    if isinstance(palette, (bytes, bytearray, memoryview)):
        flat = bytes(palette)
        if len(flat) % 3:
            raise ValueError("kvf.write: a palette of bytes holds RGB triples")
        palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    entries = [tuple(entry) for entry in palette]
    if not 1 <= len(entries) <= 65535 or any(len(e) not in (3, 4) for e in entries):
        raise ValueError("kvf.write: the palette holds 1 to 65535 RGB or RGBA tuples")
    with_alpha = any(len(e) == 4 for e in entries)
    if with_alpha:
        return 32, b"".join(bytes(e if len(e) == 4 else e + (255,)) for e in entries), len(
            entries), lib.PIXELS_RGBA
    return 24, b"".join(bytes(e) for e in entries), len(entries), lib.PIXELS_RGB


def _text(value, size, field):
    raw = value.raw if hasattr(value, "raw") else str(value).encode("utf-8")
    if len(raw) >= size:
        raise ValueError(f"kvf.write: {field} is {len(raw)} bytes, longer than its "
                         f"{size - 1}-byte field")
    return raw


def _fraction(value, field):
    if isinstance(value, tuple):
        numerator, denominator = value
    else:
        f = fractions.Fraction(value).limit_denominator(65535)
        while f.numerator > 65535:
            f = fractions.Fraction(f.numerator // 2, max(f.denominator // 2, 1))
        numerator, denominator = f.numerator, f.denominator
    if not (0 <= numerator <= 65535 and 0 <= denominator <= 65535):
        raise ValueError(f"kvf.write: {field} {value} does not fit 16-bit terms")
    return numerator, denominator


def _extension(fields, alpha_attribute):
    """The extension area from the Pillow plugin's info keys."""
    e = lib.KvfExtensionArea()
    e.alpha_attribute = alpha_attribute
    if "author" in fields:
        e.author_name = _text(fields["author"], lib.SHORT_TEXT, "author")
    comments = list(fields.get("comments") or [])
    if len(comments) > lib.COMMENT_LINES:
        raise ValueError(f"kvf.write: {len(comments)} comment lines, at most 4")
    for line, text in enumerate(comments):
        e.author_comments[line].value = _text(text, lib.LONG_TEXT, "comments")
    if "job" in fields:
        e.job_name = _text(fields["job"], lib.SHORT_TEXT, "job")
    if "software" in fields:
        software = str(fields["software"])
        version = _VERSION.match(software)
        if version is not None and int(version.group(3)) < 100:
            software = version.group(1)
            e.software_version = int(version.group(2)) * 100 + int(version.group(3))
            e.software_version_letter = (version.group(4) or " ").encode()
        e.software_id = _text(software, lib.SHORT_TEXT, "software")
    date = fields.get("date")
    if date is not None:
        if not isinstance(date, datetime.datetime):
            raise ValueError("kvf.write: date must be a datetime")
        (e.save_month, e.save_day, e.save_year, e.save_hour, e.save_minute,
         e.save_second) = (date.month, date.day, date.year, date.hour, date.minute, date.second)
    if fields.get("aspect") is not None:
        e.aspect_numerator, e.aspect_denominator = _fraction(fields["aspect"], "aspect")
    if fields.get("gamma") is not None:
        e.gamma_numerator, e.gamma_denominator = _fraction(fields["gamma"], "gamma")
    return e


_KNOWN_FIELDS = {"author", "comments", "job", "software", "date", "aspect", "gamma", "image_id"}


class _Writer:
    """One kvf_writer, closed on leaving (which removes an unfinished file)."""

    def __init__(self):
        self.handle = _writer_p()
        self.callback = None
        self.raised = None
        self._check(_c["kvf_writer_create"](None, ctypes.byref(self.handle)), created=False)

    def close(self):
        if self.handle:
            _c["kvf_writer_close"](self.handle)
            self.handle = _writer_p()

    def _check(self, status, created=True):
        if status == Status.OK:
            return
        if self.raised is not None:
            raised, self.raised = self.raised, None
            raise raised
        if not created:
            raise error_for(status, _library.kvf_status_text(status).decode())
        failure = _c["kvf_writer_last_failure"](self.handle)
        field = _c["kvf_writer_field_name"](failure.field).decode()
        text = _library.kvf_status_text(status).decode()
        if status == Status.INVALID_ARGUMENT:
            raise ValueError(f"kvf.write: {_FIELD_NAMES_OF_INFO.get(field, field)}: {text}")
        raise error_for(status, f"{text} ({field})", offset=failure.offset,
                        system_error=failure.system_error)

    def call(self, name, *arguments):
        self._check(_c[name](self.handle, *arguments))

    def to_file_object(self, target):
        def write(_context, data, length):
            try:
                target.write(ctypes.string_at(data, length))
                return 0
            except BaseException as error:  # raised again once the library returns
                self.raised = error
                return errno.EIO
        self.callback = _write_function(write)
        self.call("kvf_writer_to_callback", self.callback, None)


def write(target, pixels, *, mode=None, palette=None, rle=True, stamp=True, width=None,
          height=None, **fields):
    """Writes a KVF file.

    ``target`` is a path (written through a temporary file beside it, so
    nothing is left there when writing fails) or a binary file object.
    ``pixels`` is a NumPy array of uint8 (height x width for "L", or for
    "P" with a palette; height x width x 2, 3 or 4 for "LA", "RGB",
    "RGBA"), or a bytes-like object with ``width=`` and ``height=``.
    ``palette`` (mode "P") is a sequence of RGB or RGBA tuples.  The image
    type follows the mode: grey for L, colour-mapped for P, true colour
    (24 bits, or 32 with alpha) for the others; run-length unless
    ``rle=False``; with a postage stamp unless ``stamp=False``.  ``fields``
    are the Pillow plugin's ``info`` keys: author, comments, job, software,
    date, aspect, gamma and image_id (bytes).  A text too long for its
    field raises ValueError naming it; a failed write raises kvf.Error.
    """
    unknown = set(fields) - _KNOWN_FIELDS
    if unknown:
        raise TypeError(f"kvf.write: unknown fields {sorted(unknown)}")
    mode, width, height, data = _pixels_of(pixels, mode, palette, width, height)
    image_type, depth, attribute_bits, row_format, _ = _MODES[mode]
    if mode == "P" and palette is None:
        raise ValueError("kvf.write: mode P needs a palette")
    map_entries = None
    if mode == "P":
        entry_size, entries, count, entry_format = _palette_entries(palette)
        map_entries = (count, entry_size, entry_format, entries)
        if entry_size == 32:
            attribute_bits = 8
    image = KvfWriteImage()
    _c["kvf_write_image_init"](ctypes.byref(image))
    image.width, image.height = width, height
    image.image_type = image_type + (8 if rle else 0)
    image.pixel_depth = depth
    image.attribute_bits = attribute_bits
    image.flags = WRITE_STAMP if stamp else 0
    extension = _extension(fields, 3 if attribute_bits else 0)

    writer = _Writer()
    try:
        if isinstance(target, (str, bytes, os.PathLike)):
            writer.call("kvf_writer_to_path", os.fsencode(target))
        else:
            writer.to_file_object(target)
        writer.call("kvf_writer_set_image", ctypes.byref(image))
        image_id = fields.get("image_id")
        if image_id:
            image_id = bytes(image_id)
            writer.call("kvf_writer_set_image_id", image_id, len(image_id))
        if map_entries is not None:
            count, entry_size, entry_format, entries = map_entries
            writer.call("kvf_writer_set_color_map", 0, count, entry_size, entry_format,
                        entries, len(entries))
        writer.call("kvf_writer_set_extension", ctypes.byref(extension))
        buffer = ctypes.create_string_buffer(data, len(data)) if data else None
        writer.call("kvf_writer_write_rows", row_format, buffer, len(data), height)
        writer.call("kvf_writer_finish")
    finally:
        writer.close()
