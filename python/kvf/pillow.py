"""A Pillow plugin for KVF files: ``import kvf.pillow`` registers the
format "KVF" (the extensions .kvf, .ozl, .pmr, .hyq, .zeb and the MIME type
image/x-kvf), so that

    im = PIL.Image.open("photo.kvf", formats=["KVF"])

gives an image of mode "L" (grey), "RGB", "RGBA", or "P" for a colour-mapped
file whose colours a 256-entry palette keeps exactly (its indices decoded
by the library row by row, in the order the file stores them).  ``im.info`` holds the
file's metadata, each key only when the file has it: "author", "comments"
(a list of the non-empty comment lines), "job", "software" (the software ID,
then a space and the version when one is given), "date" (a datetime),
"aspect" (numerator, denominator), "gamma" (a float) and "image_id" (the
image ID's bytes, all of them).  The pixels are
decoded at ``im.load()``.  Pillow's ``Image.MAX_IMAGE_PIXELS`` is honoured
as its own formats honour it, and ``ImageFile.LOAD_TRUNCATED_IMAGES`` keeps
the complete rows of a truncated file.  :func:`stamp` gives the file's
postage stamp.

What is not KVF (no plausible header, no pixels) raises SyntaxError from
the plugin's open, so that Pillow goes on to its other formats; a KVF
file whose picture the library does not decode raises :class:`kvf.Error`
(an OSError, as Pillow's own formats raise for what they do not support)
naming the image type, interleave, pixel depth or colour map entry size:
from the open, or, when the file has a postage stamp, from ``im.load()``,
so that :func:`stamp` can still show it.

Saving: ``im.save("x.kvf")`` (or ``format="KVF"``, also to a file object)
writes modes L, LA, P, RGB and RGBA through :func:`kvf.write`, run-length
and with a stamp unless ``rle=False`` or ``stamp=False`` is given, with the
``info`` keys above from the image or from the save's own arguments; any
other mode raises ValueError naming it (convert the image first).
"""

import ctypes
import struct

from PIL import Image, ImageFile, ImagePalette

import kvf
from . import _library as _lib
from ._reader import _library as _c

FORMAT = "KVF"
EXTENSIONS = (".kvf", ".ozl", ".pmr", ".hyq", ".zeb")
MIME = "image/x-kvf"

_PLAUSIBLE_DEPTHS = (1, 8, 15, 16, 24, 32)
_PLAUSIBLE_ENTRY_SIZES = (15, 16, 24, 32)

# The reader the plugin opens: Pillow's MAX_IMAGE_PIXELS bounds the picture,
# so the library's image limits are lifted; its table limit stays.
_PLUGIN_LIMITS = kvf.Limits(max_pixels=kvf.NO_LIMIT, max_bytes=kvf.NO_LIMIT)


def _accept(prefix):
    """True when the bytes Pillow hands over (its first 16 or more) can
    start a KVF header: the format has no magic number, so the header's
    plausibility rules decide."""
    if len(prefix) < 16:
        return False
    color_map_type, image_type = prefix[1], prefix[2]
    entry_size = prefix[7]
    width, height = struct.unpack_from("<HH", prefix, 12)
    if color_map_type > 1 or not _c.kvf_image_type_is_defined(image_type):
        return False
    # No pixels (type 0, or an empty picture): nothing Pillow could show.
    if image_type == 0 or width == 0 or height == 0:
        return False
    if color_map_type == 1 and entry_size not in _PLAUSIBLE_ENTRY_SIZES:
        return False
    if len(prefix) > 16 and prefix[16] not in _PLAUSIBLE_DEPTHS:
        return False
    return True


def _image_id(reader):
    """Every byte of the image ID, zeros included; None without one."""
    length = ctypes.c_size_t()
    pointer = _c.kvf_image_id(reader._live(), ctypes.byref(length))
    return ctypes.string_at(pointer, length.value) if pointer else None


def _metadata(reader):
    info = {}
    image_id = _image_id(reader)
    if image_id:
        info["image_id"] = image_id
    e = reader.extension
    if e is None:
        return info
    if e.author_name:
        info["author"] = str(e.author_name)
    comments = [str(line) for line in e.author_comments if line]
    if comments:
        info["comments"] = comments
    if e.job_name:
        info["job"] = str(e.job_name)
    version = e.software_version_text.rstrip(" ")
    software = " ".join(part for part in (str(e.software_id), version) if part)
    if software:
        info["software"] = software
    if e.save_date is not None:
        info["date"] = e.save_date
    if e.aspect is not None:
        info["aspect"] = e.aspect
    if e.gamma is not None:
        info["gamma"] = e.gamma
    return info


_HEADER = struct.Struct("<BBBHHBHHHHBB")


class _Palette:
    """How a colour-mapped picture without alpha becomes a P image: the
    256 colours, the map's entries at the file's own indices and black
    wherever the map has none, and the slot of a black entry for the indices
    the map does not hold (the decoder gives them opaque black)."""

    def __init__(self, colours, black_slot):
        self.colours = colours
        self.black_slot = black_slot


def _area(reader, kind):
    return next((a for a in reader.areas if a.kind == kind), None)


def _palette(reader, picture):
    """The :class:`_Palette` that keeps every colour of the picture; None
    when the picture is not colour-mapped, has alpha, or has colours no
    256-entry palette keeps exactly."""
    h = reader.header
    if not picture.color_mapped or picture.has_alpha or h.color_map_length == 0:
        return None
    first, end = h.color_map_origin, h.color_map_origin + h.color_map_length
    area = _area(reader, "color-map")
    if end > 256 or area is None or area.status != kvf.Status.OK:
        return None
    # The entries as the library decodes them: a one-row colour-mapped file
    # holding each index of the map once.
    head = _HEADER.pack(0, 1, 1, first, h.color_map_length, h.color_map_entry_size, 0, 0,
                        h.color_map_length, 1, 8, 0x20)
    with kvf.open(head + reader.read_bytes(area.offset, area.length) + bytes(range(first, end))
                  ) as row:
        entries = row.decode("RGB").tobytes()
    colours = bytes(3 * first) + entries + bytes(3 * (256 - end))
    black = [i for i in range(256) if colours[3 * i:3 * i + 3] == b"\0\0\0"]
    miss_possible = first > 0 or end < 256 or h.pixel_depth > 8
    if miss_possible and not black:
        return None
    return _Palette(colours, black[0] if black else 0)


# Rows of slots written into the image at once: about 1 MiB of them.
_BAND_BYTES = 1 << 20


def _index_slots(raw, index_bytes, palette, first, end):
    """The P image's slots for stored indices: the index itself where the
    map holds it, else the black slot (the decoder's opaque black)."""
    table = bytes(i if first <= i < end else palette.black_slot for i in range(256))
    if index_bytes == 1:
        return raw.translate(table)
    low, high = raw[0::2].translate(table), raw[1::2]
    if not high.strip(b"\0"):
        return low
    size = (len(low), 1)
    wide = Image.frombytes("L", size, high).point(lambda v: 255 if v else 0)
    return Image.composite(Image.new("L", size, palette.black_slot),
                           Image.frombytes("L", size, low), wide).tobytes()


def _load_indices(decoder, reader, palette):
    """Fills the P image with the picture's colour indices as the library
    decodes them (its stored pixels), row by row in the order the file
    stores them, each in the slot the palette gives it: the image and a band
    of rows are held, never the picture twice.  A cut file gives the
    library's :class:`kvf.Error` after its complete rows, the others in the
    black slot; any other failure is raised."""
    h = reader.header
    width, height = h.width, h.height
    index_bytes = 1 if h.pixel_depth <= 8 else 2
    first, end = h.color_map_origin, h.color_map_origin + h.color_map_length
    band_rows = max(1, _BAND_BYTES // width)
    band = []
    delivered = 0
    try:
        for y, raw in reader._stored_rows(_lib.PIXELS_STORED):
            band.append((y, _index_slots(raw, index_bytes, palette, first, end)))
            delivered += 1
            if len(band) == band_rows:
                _place(decoder, band, width)
                band = []
    except kvf.Error as error:
        if error.status not in (kvf.Status.TRUNCATED, kvf.Status.READ_FAILED):
            raise
        _place(decoder, band, width)
        # The rows not delivered are those stored after the last one that was.
        top_down = bool(h.image_descriptor & 0x20)
        missing = range(delivered, height) if top_down else range(height - delivered)
        black = bytes([palette.black_slot]) * width
        _place(decoder, [(y, black) for y in missing], width)
        return error
    _place(decoder, band, width)
    return None


def _place(decoder, rows, width):
    """Writes rows of slots, each (y, slots), whose y values run without a
    gap, where they belong in the image."""
    if not rows:
        return
    rows = sorted(rows)
    top = rows[0][0]
    writer = Image._getdecoder("P", "raw", "P")
    writer.setimage(decoder.im, (0, top, width, top + len(rows)))
    writer.decode(b"".join(slots for _, slots in rows))


def _stamp_only(reader):
    """For an image the decoder does not know (an interleaved one, types
    32-35, an undefined type) that has a postage stamp, the stamp's
    :class:`kvf.PictureInfo`: the file opens so that :func:`stamp` can
    show it, and loading the image itself fails.  None otherwise."""
    try:
        reader.picture_info()
        return None
    except kvf.Error as error:
        if error.status != kvf.Status.UNSUPPORTED or reader.stamp_size is None:
            return None
    try:
        return reader.picture_info(stamp=True)
    except kvf.Error:
        return None


def _set_mode(image, mode):
    # Pillow 10.1 turned `mode` into a read-only property over `_mode`.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


def _picture(reader):
    """The image's :class:`kvf.PictureInfo`; SyntaxError where the file
    holds no pixels, kvf.Error naming what the library does not decode."""
    try:
        return reader.picture_info()
    except kvf.Error as error:
        if error.status != kvf.Status.UNSUPPORTED:
            raise SyntaxError(f"not a KVF image: {error}") from None
        raise kvf.Error(error.status, _unsupported_text(reader.header),
                        filename=reader.path) from None


def _unsupported_text(h):
    if h.image_type not in (1, 2, 3, 9, 10, 11):
        return (f"KVF image type {h.image_type} ({h.image_type_name}) is not supported: "
                "types 1, 2, 3, 9, 10 and 11 are")
    if h.interleave != "none":
        return f"interleaved KVF rows ({h.interleave}) are not supported"
    if h.image_type in (1, 9) and h.color_map_entry_size not in _PLAUSIBLE_ENTRY_SIZES:
        return f"a KVF colour map entry size of {h.color_map_entry_size} bits is not supported"
    return f"a pixel depth of {h.pixel_depth} bits in KVF image type {h.image_type} is not supported"


class KvfImageFile(ImageFile.ImageFile):
    """A KVF file opened by Pillow; made by ``PIL.Image.open``."""

    format = FORMAT
    format_description = "KVF raster image"

    def _open(self):
        try:
            reader = kvf.open(self.fp, limits=_PLUGIN_LIMITS)
        except kvf.Error as error:
            raise SyntaxError(f"not a KVF file: {error}") from None
        try:
            if reader.verdict in ("not-kvf", "unreadable"):
                raise SyntaxError(f"not a KVF file ({reader.verdict})")
            picture = _stamp_only(reader)
            palette = None
            if picture is None:
                picture = _picture(reader)
                palette = _palette(reader, picture)
        except BaseException:
            reader.close()
            raise
        self._kvf_reader = reader
        self._size = (reader.header.width, reader.header.height)
        if palette is not None:
            _set_mode(self, "P")
            self.palette = ImagePalette.raw("RGB", palette.colours)
        else:
            _set_mode(self, picture.mode)
        self.info.update(_metadata(reader))
        self.tile = [("kvf", (0, 0) + self.size, 0, (reader, palette))]

    @property
    def kvf_reader(self):
        """The :class:`kvf.Reader` this image was opened with (its records,
        problems and verdict); closed with the image."""
        return self._kvf_reader

    def close(self):
        """Closes the image and the KVF reader behind it."""
        self._close_kvf_reader()
        super().close()

    def __exit__(self, *exception):
        # Pillow's own leaves close() out; the reader's descriptor goes too.
        self._close_kvf_reader()
        return super().__exit__(*exception)

    def _close_kvf_reader(self):
        reader = getattr(self, "_kvf_reader", None)
        if reader is not None:
            reader.close()


class KvfDecoder(ImageFile.PyDecoder):
    """Decodes the whole picture through the library into the image."""

    _pulls_fd = True

    def __init__(self, mode, reader, palette):
        super().__init__(mode)
        self.reader = reader
        self.palette = palette

    def decode(self, buffer):
        if self.mode == "P":
            failure = _load_indices(self, self.reader, self.palette)
            if failure is not None and not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise failure
            return -1, 0
        try:
            pixels = self.reader.decode(self.mode)
        except kvf.Error as error:
            if error.status == kvf.Status.UNSUPPORTED:  # opened for its stamp alone
                raise kvf.Error(error.status, _unsupported_text(self.reader.header),
                                filename=self.reader.path) from None
            if error.image is None or not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise
            pixels = error.image
        self.set_as_raw(pixels._view, self.mode)
        return -1, 0


def stamp(image):
    """The postage stamp of a KVF file opened by Pillow, as a new Pillow
    image of mode "L", "RGB" or "RGBA"; None when the file has none.
    Honours ``Image.MAX_IMAGE_PIXELS`` as ``Image.open`` does."""
    reader = getattr(image, "_kvf_reader", None)
    if not isinstance(image, KvfImageFile) or reader is None:
        raise TypeError("kvf.pillow.stamp needs an image that PIL.Image.open read as KVF")
    size = reader.stamp_size
    if size is None:
        return None
    Image._decompression_bomb_check(size)
    decoded = reader.stamp()
    if decoded is None:
        return None
    return Image.frombytes(decoded.mode, decoded.size, decoded.tobytes())


_SAVED_MODES = ("L", "LA", "P", "RGB", "RGBA")
_SAVED_KEYS = ("author", "comments", "job", "software", "date", "aspect", "gamma", "image_id")


def _palette_of(im):
    """The P image's palette as RGB tuples, RGBA where its "transparency"
    gives alpha."""
    flat = im.getpalette("RGB") or []
    colours = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    transparency = im.info.get("transparency")
    if isinstance(transparency, int):
        transparency = bytes(255 if i != transparency else 0 for i in range(len(colours)))
    if isinstance(transparency, (bytes, bytearray)):
        alpha = list(transparency) + [255] * (len(colours) - len(transparency))
        colours = [c + (alpha[i],) for i, c in enumerate(colours)]
    return colours


def _save(im, fp, filename):
    if im.mode not in _SAVED_MODES:
        raise ValueError(f"cannot write mode {im.mode} as KVF; convert to one of "
                         f"{', '.join(_SAVED_MODES)} first")
    options = im.encoderinfo
    fields = {key: options.get(key, im.info.get(key)) for key in _SAVED_KEYS}
    fields = {key: value for key, value in fields.items() if value is not None}
    palette = _palette_of(im) if im.mode == "P" else None
    if hasattr(fp, "flush"):
        fp.flush()
    kvf.write(fp, im.tobytes(), mode=im.mode, width=im.size[0], height=im.size[1],
              palette=palette, rle=options.get("rle", True), stamp=options.get("stamp", True),
              **fields)


Image.register_open(FORMAT, KvfImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, EXTENSIONS)
Image.register_mime(FORMAT, MIME)
Image.register_decoder("kvf", KvfDecoder)
