"""A Pillow plugin for KVF files: ``import kvf.pillow`` registers the
format "KVF" (the extensions .kvf, .ozl, .pmr, .hyq, .zeb and the MIME type
image/x-kvf), so that

    im = PIL.Image.open("photo.kvf", formats=["KVF"])

gives an image of mode "L" (grey), "RGB", "RGBA", or "P" for a colour-mapped
file whose colours a 256-entry palette keeps exactly.  ``im.info`` holds the
file's metadata, each key only when the file has it: "author", "comments"
(a list of the non-empty comment lines), "job", "software" (the software ID,
then a space and the version when one is given), "date" (a datetime),
"aspect" (numerator, denominator) and "gamma" (a float).  The pixels are
decoded at ``im.load()``.  Pillow's ``Image.MAX_IMAGE_PIXELS`` is honoured
as its own formats honour it, and ``ImageFile.LOAD_TRUNCATED_IMAGES`` keeps
the complete rows of a truncated file.  :func:`stamp` gives the file's
postage stamp.
"""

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


def _metadata(reader):
    info = {}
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


def _palette(reader, picture):
    """The 256 RGB entries of a palette that keeps every colour the decoder
    gives a colour-mapped image without alpha, at the positions of the
    file's own indices; None when no such palette exists."""
    h = reader.header
    if not picture.color_mapped or picture.has_alpha or h.color_map_length == 0:
        return None
    first, end = h.color_map_origin, h.color_map_origin + h.color_map_length
    if end > 256:
        return None
    area = next((a for a in reader.areas if a.kind == "color-map"), None)
    if area is None or area.status != kvf.Status.OK:
        return None
    # The entries decoded by the library itself: a one-row colour-mapped
    # file holding each index of the map once.
    entries = reader.read_bytes(area.offset, area.length)
    indices = bytes(range(first, end))
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, first, h.color_map_length,
                         h.color_map_entry_size, 0, 0, len(indices), 1, 8, 0x20)
    with kvf.open(header + entries + indices) as row:
        colours = row.decode("RGB").tobytes()
    palette = bytearray(768)  # indices outside the map decode as black
    palette[3 * first:3 * end] = colours
    index_bits = h.pixel_depth
    miss_possible = first > 0 or end < 256 or index_bits > 8
    black_held = first > 0 or end < 256 or any(
        colours[i:i + 3] == b"\0\0\0" for i in range(0, len(colours), 3))
    if miss_possible and not black_held:
        return None
    return bytes(palette)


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
            picture = reader.picture_info()
            palette = _palette(reader, picture)
        except BaseException:
            reader.close()
            raise
        self._kvf_reader = reader
        self._size = (picture.width, picture.height)
        if palette is not None:
            _set_mode(self, "P")
            self.palette = ImagePalette.raw("RGB", palette)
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
        reader = getattr(self, "_kvf_reader", None)
        if reader is not None:
            reader.close()
        super().close()


class KvfDecoder(ImageFile.PyDecoder):
    """Decodes the whole picture through the library into the image."""

    _pulls_fd = True

    def __init__(self, mode, reader, palette):
        super().__init__(mode)
        self.reader = reader
        self.palette = palette

    def decode(self, buffer):
        decode_mode = "RGB" if self.mode == "P" else self.mode
        try:
            pixels = self.reader.decode(decode_mode)
        except kvf.Error as error:
            if error.image is None or not ImageFile.LOAD_TRUNCATED_IMAGES:
                raise
            pixels = error.image
        if self.mode == "P":
            self._set_quantized(pixels)
        else:
            self.set_as_raw(pixels._view, self.mode)
        return -1, 0

    def _set_quantized(self, pixels):
        # Every colour is in the palette, so the nearest entry is exact.
        rgb = Image.frombuffer("RGB", pixels.size, pixels._view, "raw", "RGB", 0, 1)
        palette = Image.new("P", (1, 1))
        palette.putpalette(self.palette)
        mapped = rgb.quantize(palette=palette, dither=_NO_DITHER)
        self.im.paste(mapped.im, (0, 0) + pixels.size)


_NO_DITHER = getattr(Image, "Dither", Image).NONE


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


Image.register_open(FORMAT, KvfImageFile, _accept)
Image.register_extensions(FORMAT, EXTENSIONS)
Image.register_mime(FORMAT, MIME)
Image.register_decoder("kvf", KvfDecoder)
