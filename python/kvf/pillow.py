"""A Pillow plugin for KVF files: ``import kvf.pillow`` registers the
format "KVF" (the extensions .kvf, .ozl, .pmr, .hyq, .zeb and the MIME type
image/x-kvf), so that

    im = PIL.Image.open("photo.kvf", formats=["KVF"])

gives an image of mode "L" (grey), "RGB", "RGBA", or "P" for a colour-mapped
file whose colours a 256-entry palette keeps exactly.  ``im.info`` holds the
file's metadata, each key only when the file has it: "author", "comments"
(a list of the non-empty comment lines), "job", "software" (the software ID,
then a space and the version when one is given), "date" (a datetime),
"aspect" (numerator, denominator), "gamma" (a float) and "image_id" (the
image ID's bytes, all of them).  The pixels are
decoded at ``im.load()``.  Pillow's ``Image.MAX_IMAGE_PIXELS`` is honoured
as its own formats honour it, and ``ImageFile.LOAD_TRUNCATED_IMAGES`` keeps
the complete rows of a truncated file.  :func:`stamp` gives the file's
postage stamp.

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
    if image_type != 0 and (width == 0 or height == 0):
        return False
    if color_map_type == 1 and entry_size not in _PLAUSIBLE_ENTRY_SIZES:
        return False
    if len(prefix) > 16 and image_type != 0 and prefix[16] not in _PLAUSIBLE_DEPTHS:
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


def _indices(reader, palette):
    """The picture's colour indices as an L image.  The library decodes a
    copy of the file whose map gives each entry the colour (index, 255, 0)
    in 24 bits: red is then the index, and green 0 marks the pixels whose
    index the map does not hold (opaque black), which take the black slot.
    A failure comes with the offset in the file itself."""
    h = reader.header
    data = _area(reader, "image-data")
    end = data.offset + data.length
    if reader.extended:
        end = min(end, reader.size - 26)  # the copy must not look extended
    first = h.color_map_origin
    marks = b"".join(bytes((0, 255, index)) for index in range(first, first + h.color_map_length))
    head = _HEADER.pack(0, 1, h.image_type, first, h.color_map_length, 24, 0, 0, h.width,
                        h.height, h.pixel_depth, h.image_descriptor & 0x30)
    start = len(head) + len(marks)
    failure = None
    with kvf.open(head + marks + reader.read_bytes(data.offset, end - data.offset),
                  limits=_PLUGIN_LIMITS) as copy:
        try:
            decoded = copy.decode("RGB")
        except kvf.Error as error:
            offset = error.offset - start + data.offset if error.offset >= start else error.offset
            failure = type(error)(error.status, error.text, offset=offset,
                                  system_error=error.errno or 0, filename=reader.path,
                                  rows_complete=error.rows_complete, image=error.image)
            decoded = error.image
    if decoded is None:
        raise failure
    rgb = Image.frombuffer("RGB", decoded.size, decoded._view, "raw", "RGB", 0, 1)
    red, green, _ = rgb.split()
    indices = Image.composite(red, Image.new("L", decoded.size, palette.black_slot), green)
    return indices, failure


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


class KvfImageFile(ImageFile.ImageFile):
    """A KVF file opened by Pillow; made by ``PIL.Image.open``."""

    format = FORMAT
    format_description = "KVF raster image"

    def _open(self):
        try:
            reader = kvf.open(self.fp, limits=_PLUGIN_LIMITS)
        except kvf.Error as error:
            raise SyntaxError(f"not a KVF file: {error}") from None
        if reader.verdict in ("not-kvf", "unreadable"):
            reader.close()
            raise SyntaxError("not a KVF file")
        try:
            picture = _stamp_only(reader)
            palette = None
            if picture is None:
                picture = reader.picture_info()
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
            indices, failure = _indices(self.reader, self.palette)
            if failure is not None and not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise failure
            self.set_as_raw(indices.tobytes(), "P")
            return -1, 0
        try:
            pixels = self.reader.decode(self.mode)
        except kvf.Error as error:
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
