"""Small KVF files written field by field for the binding's tests, and the
pictures they hold."""

import struct

SIGNATURE = b"QUINTOVARE-XFILE.\0"

# A 3 x 2 picture of distinct colours, rows top first, as (R, G, B, A).
PICTURE = [
    [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
    [(255, 255, 0, 255), (0, 255, 255, 64), (255, 0, 255, 255)],
]

EXTENSION_DEFAULTS = dict(
    extension_size=495, author_name=b"", author_comments=(b"", b"", b"", b""),
    save_month=0, save_day=0, save_year=0, save_hour=0, save_minute=0, save_second=0,
    job_name=b"", job_hours=0, job_minutes=0, job_seconds=0, software_id=b"",
    software_version=0, software_version_letter=b" ", key_color=0,
    aspect_numerator=0, aspect_denominator=0, gamma_numerator=0, gamma_denominator=0,
    color_correction_offset=0, postage_stamp_offset=0, scan_line_offset=0,
    alpha_attribute=0)


def header(image_type, width, height, depth, descriptor=0, id_length=0, color_map_type=0,
           color_map_origin=0, color_map_length=0, color_map_entry_size=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, color_map_type, image_type,
                       color_map_origin, color_map_length, color_map_entry_size, 0, 0,
                       width, height, depth, descriptor)


def extension_area(**fields):
    f = dict(EXTENSION_DEFAULTS, **fields)
    comments = b"".join(line.ljust(81, b"\0")[:81] for line in f["author_comments"])
    return struct.pack(
        "<H41s324s6H41s3H41sHcI4H3IB", f["extension_size"], f["author_name"], comments,
        f["save_month"], f["save_day"], f["save_year"], f["save_hour"], f["save_minute"],
        f["save_second"], f["job_name"], f["job_hours"], f["job_minutes"], f["job_seconds"],
        f["software_id"], f["software_version"], f["software_version_letter"], f["key_color"],
        f["aspect_numerator"], f["aspect_denominator"], f["gamma_numerator"],
        f["gamma_denominator"], f["color_correction_offset"], f["postage_stamp_offset"],
        f["scan_line_offset"], f["alpha_attribute"])


def kvf_file(head, image_id=b"", color_map=b"", pixels=b"", extension=None, stamp=None):
    """A whole file: header, ID, colour map and pixels; with `extension` (a
    dict of extension fields) an extended file whose stamp, when given as
    (width, height, pixel bytes), lies before the extension area."""
    data = head + image_id + color_map + pixels
    if extension is None:
        return data
    fields = dict(extension)
    if stamp is not None:
        fields["postage_stamp_offset"] = len(data)
        data += bytes([stamp[0], stamp[1]]) + stamp[2]
    extension_offset = len(data)
    data += extension_area(**fields)
    return data + struct.pack("<II", extension_offset, 0) + SIGNATURE


def stored_rows(rows, descriptor):
    """The picture's rows (top first, each a list of pixels) in the order
    the descriptor's bits 4-5 store them."""
    if descriptor & 0x10:
        rows = [list(reversed(row)) for row in rows]
    if not descriptor & 0x20:
        rows = list(reversed(rows))
    return rows


def true_colour_pixel(rgba, depth):
    r, g, b, a = rgba
    if depth == 24:
        return bytes([b, g, r])
    if depth == 32:
        return bytes([b, g, r, a])
    # 15 and 16 bits: each component 0 or 255 here, so 5 bits say it whole.
    word = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) | (0x8000 if a >= 128 else 0)
    return struct.pack("<H", word)


def run_length(values):
    """Run-length packets of the pixel values (each a bytes object): runs
    of equal values as run packets, everything else in raw packets of at
    most 128."""
    out = bytearray()
    i = 0
    while i < len(values):
        run = 1
        while i + run < len(values) and run < 128 and values[i + run] == values[i]:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + values[i]
            i += run
            continue
        start = i
        while i < len(values) and i - start < 128 and (
                i + 1 >= len(values) or values[i + 1] != values[i]):
            i += 1
        out += bytes([i - start - 1]) + b"".join(values[start:i])
    return bytes(out)


class Case:
    """A decoding fixture: the file's bytes, the mode that keeps its
    colours, the Pillow mode the plugin gives and the pixels expected in the
    first mode, rows top first."""

    def __init__(self, name, data, mode, pixels, pillow_mode=None):
        self.name = name
        self.data = data
        self.mode = mode
        self.pixels = pixels
        self.pillow_mode = pillow_mode or mode

    def __repr__(self):
        return self.name


def _flat(rows, channels):
    return bytes(v for row in rows for pixel in row for v in pixel[:channels])


def _unpremultiply(c, a):
    return 0 if a == 0 else min(255, (c * 255 + a // 2) // a)


def _true_colour(depth, descriptor, extension=None, rows=PICTURE):
    stored = b"".join(true_colour_pixel(p, depth)
                      for row in stored_rows(rows, descriptor) for p in row)
    return kvf_file(header(2, 3, 2, depth, descriptor), pixels=stored, extension=extension)


def _mapped(image_type, entry_size, descriptor, origin=2):
    colours = [p for row in PICTURE for p in row]
    color_map = b"".join(true_colour_pixel(c, entry_size) for c in colours)
    index = {c: origin + i for i, c in enumerate(colours)}
    values = [bytes([index[p]]) for row in stored_rows(PICTURE, descriptor) for p in row]
    pixels = run_length(values) if image_type == 9 else b"".join(values)
    head = header(image_type, 3, 2, 8, descriptor, id_length=6, color_map_type=1,
                  color_map_origin=origin, color_map_length=len(colours),
                  color_map_entry_size=entry_size)
    return kvf_file(head, image_id=b"mapped", color_map=color_map, pixels=pixels)


RED, GREEN, BLUE, WHITE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255,) * 4
# A run of three greens crosses from the first row into the second.
RUNS = [[RED, GREEN, GREEN], [GREEN, BLUE, WHITE]]
GREYS = [[(10,), (20,), (30,)], [(40,), (40,), (250,)]]


def decoding_cases():
    alpha = dict(alpha_attribute=3)
    premultiplied = [[(r * a // 255, g * a // 255, b * a // 255, a) for r, g, b, a in row]
                     for row in PICTURE]
    runs = [true_colour_pixel(p, 24) for row in RUNS for p in row]
    greys = [bytes(p) for row in stored_rows(GREYS, 0) for p in row]
    return [
        Case("true-colour-24-bottom-left", _true_colour(24, 0x00), "RGB", _flat(PICTURE, 3)),
        Case("true-colour-24-top-right", _true_colour(24, 0x30), "RGB", _flat(PICTURE, 3)),
        Case("true-colour-16-bottom-right", _true_colour(16, 0x10), "RGB", _flat(PICTURE, 3)),
        Case("true-colour-32-alpha", _true_colour(32, 0x28, alpha), "RGBA", _flat(PICTURE, 4)),
        Case("true-colour-32-alpha-dropped", _true_colour(32, 0x28, dict(alpha_attribute=0)),
             "RGB", _flat(PICTURE, 3)),
        Case("true-colour-32-premultiplied",
             _true_colour(32, 0x08, dict(alpha_attribute=4), rows=premultiplied), "RGBA",
             bytes(v for row in premultiplied for r, g, b, a in row
                   for v in (_unpremultiply(r, a), _unpremultiply(g, a),
                             _unpremultiply(b, a), a))),
        Case("grey-8", kvf_file(header(3, 3, 2, 8), pixels=b"".join(greys)), "L",
             _flat(GREYS, 1)),
        Case("mapped-8-entries-24", _mapped(1, 24, 0x20), "RGB", _flat(PICTURE, 3), "P"),
        Case("mapped-8-entries-15", _mapped(1, 15, 0x00), "RGB", _flat(PICTURE, 3), "P"),
        Case("run-length-mapped", _mapped(9, 24, 0x30), "RGB", _flat(PICTURE, 3), "P"),
        Case("run-length-true-colour-24",
             kvf_file(header(10, 3, 2, 24, 0x20), pixels=run_length(runs)), "RGB",
             _flat(RUNS, 3)),
        Case("run-length-grey",
             kvf_file(header(11, 3, 2, 8), pixels=run_length(greys)), "L", _flat(GREYS, 1)),
    ]


def extended_with_metadata(**fields):
    """A 3 x 2 true-colour extended file with the extension fields given
    and a 2 x 1 stamp."""
    stamp_pixels = true_colour_pixel(PICTURE[0][0], 24) + true_colour_pixel(PICTURE[0][1], 24)
    return kvf_file(header(2, 3, 2, 24, 0x20),
                    pixels=b"".join(true_colour_pixel(p, 24) for row in PICTURE for p in row),
                    extension=fields, stamp=(2, 1, stamp_pixels))
