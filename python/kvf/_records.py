"""The file's records as Python values: header, footer, extension area,
areas and problems, copied out of the reader's C structs."""

import dataclasses
import datetime
import typing


class Text(str):
    """A text field of the file: its bytes up to the first zero byte, as a
    str: decoded as UTF-8 when they are valid UTF-8, else each byte as the
    code point of the same value.  ``raw`` holds the bytes themselves."""

    raw: bytes

    def __new__(cls, raw):
        try:
            value = raw.decode("utf-8")
        except UnicodeDecodeError:
            value = raw.decode("latin-1")
        text = super().__new__(cls, value)
        text.raw = raw
        return text

    def __reduce__(self):
        return (Text, (self.raw,))


def text_of(field):
    """The Text of a fixed-width field's bytes, cut at its first zero."""
    return Text(bytes(field).split(b"\0", 1)[0])


FIRST_PIXEL_NAMES = ("bottom-left", "bottom-right", "top-left", "top-right")
INTERLEAVE_NAMES = ("none", "two-way", "four-way", "reserved")


@dataclasses.dataclass(frozen=True)
class Header:
    """The 18-byte header, every field unsigned, with the descriptor's bit
    fields and the image type's name.

    ``image_type`` (0 no image, 1-3 uncompressed, 9-11 run-length: colour
    mapped, true colour, grey), ``width`` and ``height`` in pixels,
    ``pixel_depth`` in bits, ``image_descriptor`` (see
    :attr:`attribute_bits`, :attr:`first_pixel`, :attr:`interleave`), the
    colour map's ``color_map_type``, ``color_map_origin``,
    ``color_map_length`` and ``color_map_entry_size`` (bits), the screen
    origin ``x_origin``, ``y_origin``, ``id_length`` (bytes of the image
    ID) and ``image_type_name`` (the report's text for the type)."""

    id_length: int
    color_map_type: int
    image_type: int
    color_map_origin: int
    color_map_length: int
    color_map_entry_size: int
    x_origin: int
    y_origin: int
    width: int
    height: int
    pixel_depth: int
    image_descriptor: int
    image_type_name: str

    @property
    def attribute_bits(self):
        """Descriptor bits 0-3: attribute (alpha) bits per pixel."""
        return self.image_descriptor & 0x0F

    @property
    def first_pixel(self):
        """Descriptor bits 4-5 by name: "bottom-left", "bottom-right",
        "top-left" or "top-right"."""
        return FIRST_PIXEL_NAMES[(self.image_descriptor >> 4) & 3]

    @property
    def interleave(self):
        """Descriptor bits 6-7 by name: "none", "two-way", "four-way" or
        "reserved"."""
        return INTERLEAVE_NAMES[(self.image_descriptor >> 6) & 3]


@dataclasses.dataclass(frozen=True)
class Footer:
    """The 26-byte footer of an extended file: the offsets of the
    extension area and of the developer directory (0 when there is none)
    and the 18-byte signature."""

    extension_offset: int
    developer_offset: int
    signature: bytes


@dataclasses.dataclass(frozen=True)
class Extension:
    """The 495-byte extension area, every field by name; text fields are
    :class:`Text`."""

    extension_size: int
    author_name: Text
    author_comments: typing.Tuple[Text, Text, Text, Text]
    save_month: int
    save_day: int
    save_year: int
    save_hour: int
    save_minute: int
    save_second: int
    job_name: Text
    job_hours: int
    job_minutes: int
    job_seconds: int
    software_id: Text
    software_version: int
    software_version_letter: Text
    key_color: int
    aspect_numerator: int
    aspect_denominator: int
    gamma_numerator: int
    gamma_denominator: int
    color_correction_offset: int
    postage_stamp_offset: int
    scan_line_offset: int
    alpha_attribute: int

    @property
    def save_date(self):
        """The save date and time as a datetime; None when the month is not
        1-12 (0 means no date) or the fields name no real moment."""
        if not 1 <= self.save_month <= 12:
            return None
        try:
            return datetime.datetime(self.save_year, self.save_month, self.save_day,
                                     self.save_hour, self.save_minute, self.save_second)
        except ValueError:
            return None

    @property
    def aspect(self):
        """The pixel aspect ratio as (numerator, denominator); None when the
        denominator is 0 (no ratio given)."""
        if self.aspect_denominator == 0:
            return None
        return (self.aspect_numerator, self.aspect_denominator)

    @property
    def gamma(self):
        """The gamma value as a float; None when the denominator is 0 (no
        gamma given)."""
        if self.gamma_denominator == 0:
            return None
        return self.gamma_numerator / self.gamma_denominator

    @property
    def software_version_text(self):
        """The software version as the classic report prints it (the number
        divided by 100, "." and the remainder, then the letter, a space
        included): "1.23b", "1.5 "; "" when neither a number nor a letter
        other than a space is given.  A zero letter byte is left out."""
        letter = self.software_version_letter
        if self.software_version == 0 and letter == " ":
            return ""
        letter = letter.replace("\0", "")
        return f"{self.software_version // 100}.{self.software_version % 100}{letter}"


@dataclasses.dataclass(frozen=True)
class Area:
    """One area the file names: ``kind`` ("header", "image-id",
    "color-map", "image-data", "footer", "extension",
    "color-correction-table", "postage-stamp", "scan-line-table",
    "developer-directory"), its ``offset`` and ``length`` in bytes, and
    ``status``: ``Status.OK`` when it lies wholly inside the file."""

    kind: str
    offset: int
    length: int
    status: int


@dataclasses.dataclass(frozen=True)
class Problem:
    """One problem the scan found: ``code`` ("size-mismatch", ...),
    ``severity`` ("error" or "warning"), ``message`` (one line) and the
    ``offset`` of the area concerned (0 for the whole file; for
    "image-data-past-end" the first byte missing, for
    "packet-past-image-end" and "index-outside-map" the packet or the
    index)."""

    code: str
    severity: str
    message: str
    offset: int


@dataclasses.dataclass(frozen=True)
class PictureInfo:
    """What a picture (the image or the postage stamp) holds, before it is
    decoded: its size, ``mode`` ("L", "RGB" or "RGBA": the mode that keeps
    every colour) and how it is stored."""

    width: int
    height: int
    mode: str
    has_alpha: bool
    premultiplied: bool
    color_mapped: bool
    compressed: bool
    top_down: bool
    right_to_left: bool
