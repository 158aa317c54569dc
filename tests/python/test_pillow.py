"""The Pillow plugin: registration, modes, pixels, metadata, limits, errors."""

import datetime
import io
import os
import subprocess
import sys
import warnings

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import kvf
import kvf.pillow
from conftest import SAMPLES, close_while_busy, converted_png, open_kvf, sample_picture
from kvf_files import (PICTURE, decoding_cases, extended_with_metadata, header, kvf_file,
                       true_colour_pixel)

CASES = decoding_cases()


def test_the_format_is_registered_with_its_five_extensions_and_mime_type():
    extensions = Image.registered_extensions()
    for extension in (".kvf", ".ozl", ".pmr", ".hyq", ".zeb"):
        assert extensions[extension] == "KVF"
    assert Image.MIME["KVF"] == "image/x-kvf"
    assert "KVF" in Image.OPEN


@pytest.mark.parametrize("case", CASES, ids=repr)
def test_each_fixture_opens_with_its_mode_size_and_pixels(case, write, tmp_path):
    path = write(case.data, case.name + ".kvf")
    with open_kvf(path) as im:
        assert (im.mode, im.size) == (case.pillow_mode, (3, 2))
        assert im.convert(case.mode).tobytes() == case.pixels
        png = converted_png(path, tmp_path)
        if png is not None:
            # A colour map that fits becomes a palette PNG.
            if png.mode == "P":
                assert im.mode == "P"
                png = png.convert(case.mode)
            assert png.mode == case.mode
            assert im.convert(png.mode).tobytes() == png.tobytes()


@pytest.mark.parametrize("name,mode", [("truecolor", "RGB"), ("colormapped", "P"),
                                       ("extended", "RGBA")])
def test_the_samples_open_with_their_mode_and_pixels(name, mode, tmp_path):
    path = SAMPLES / f"{name}.kvf"
    with open_kvf(path) as im:
        assert (im.mode, im.size) == (mode, (128, 96))
        if name == "colormapped":
            # A grey ramp: the palette keeps the file's indices and colours.
            assert im.getpalette()[:768] == [i for i in range(256) for _ in range(3)]
            assert list(im.getdata()) == [2 * x for _ in range(96) for x in range(128)]
        else:
            picture = sample_picture(128, 96)
            assert im.convert("RGB").tobytes() == bytes(
                v for row in picture for p in row for v in p)
        png = converted_png(path, tmp_path)
        if png is not None:
            assert im.convert(png.mode).tobytes() == png.tobytes()


def _mapped_file(origin, length, index_depth, black_entry):
    # Every entry a distinct non-black colour unless `black_entry`.
    entries = [(i % 256, (i * 7) % 256, 200, 255) for i in range(length)]
    if black_entry:
        entries[-1] = (0, 0, 0, 255)
    elif length == 256:
        entries = [(i, 255 - i, 100, 255) for i in range(256)]
    color_map = b"".join(true_colour_pixel(e, 24) for e in entries)
    # The second row holds an index outside the map where one is possible.
    miss = origin - 1 if origin > 0 else origin + length
    if miss >= 1 << index_depth:
        miss = origin
    indices = [origin, origin + length - 1, origin, miss, origin + 1, origin]
    size = index_depth // 8
    pixels = b"".join(i.to_bytes(size, "little") for i in indices)
    head = header(1, 3, 2, index_depth, 0x20, color_map_type=1, color_map_origin=origin,
                  color_map_length=length, color_map_entry_size=24)
    return kvf_file(head, color_map=color_map, pixels=pixels)


@pytest.mark.parametrize("origin,length,depth,black,mode", [
    (0, 256, 8, False, "P"),     # every index in the map: no colour but the map's
    (10, 200, 8, False, "P"),    # an index outside the map is black, a free slot
    (0, 256, 16, False, "RGB"),  # 16-bit indices past the map need black: no slot left
    (0, 256, 16, True, "P"),     # ... unless the map holds black
    (0, 16, 8, False, "P"),      # black in a free slot, the map's first entry not black
    (100, 200, 16, False, "RGB"),  # the map does not fit 256 entries
])
def test_a_colour_mapped_file_is_p_only_when_the_palette_keeps_every_colour(
        origin, length, depth, black, mode):
    data = _mapped_file(origin, length, depth, black)
    with open_kvf(io.BytesIO(data)) as im:
        assert im.mode == mode
        with kvf.open(data) as reader:
            assert im.convert("RGB").tobytes() == reader.decode("RGB").tobytes()


def test_info_holds_the_metadata_the_file_has_and_nothing_else():
    with open_kvf(SAMPLES / "extended.kvf") as im:
        assert {k: im.info[k] for k in ("author", "comments", "job", "software", "date",
                                        "aspect", "gamma")} == {
            "author": "A. N. Example",
            "comments": ["Gradient with a white diagonal cross.",
                         "The yellow block marks the top left corner."],
            "job": "samples",
            "software": "make_samples 1.0a",
            "date": datetime.datetime(1991, 3, 14, 9, 26, 53),
            "aspect": (1, 1),
            "gamma": 2.2,
        }
    keys = {"author", "comments", "job", "software", "date", "aspect", "gamma"}
    with open_kvf(SAMPLES / "truecolor.kvf") as im:
        assert not keys & set(im.info)
    data = extended_with_metadata(author_name="Zoë".encode(), save_month=2, save_day=30,
                                  save_year=2001, software_version=250, gamma_numerator=1)
    with open_kvf(io.BytesIO(data)) as im:
        assert im.info["author"] == "Zoë" and im.info["software"] == "2.50"
        assert not {"comments", "job", "date", "aspect", "gamma"} & set(im.info)


def test_info_agrees_with_kvfconvert_png_text(tmp_path):
    png = converted_png(SAMPLES / "extended.kvf", tmp_path)
    if png is None:
        pytest.skip("no kvfconvert built")
    with open_kvf(SAMPLES / "extended.kvf") as im:
        assert png.info["Author"] == im.info["author"]
        assert png.info["Comment"] == "\n".join(im.info["comments"])
        assert png.info["Title"] == im.info["job"]
        assert png.info["Software"] == im.info["software"]
        assert png.info["Creation Time"] == im.info["date"].isoformat()


def test_pixels_are_decoded_at_load_and_not_before(monkeypatch):
    calls = []
    decode = kvf.Reader.decode
    monkeypatch.setattr(kvf.Reader, "decode", lambda self, *a: calls.append(a) or
                        decode(self, *a))
    with open_kvf(SAMPLES / "truecolor.kvf") as im:
        assert calls == [] and im.size == (128, 96)
        im.load()
        assert calls == [("RGB",)]


def test_bytes_and_file_objects_open_as_the_path_does():
    path = SAMPLES / "extended.kvf"
    with open_kvf(path) as im:
        expected = (im.mode, im.size, im.info, im.tobytes())
    with open(path, "rb") as file:
        for source in (io.BytesIO(path.read_bytes()), file):
            with open_kvf(source) as im:
                assert (im.mode, im.size, im.info, im.tobytes()) == expected


def test_max_image_pixels_warns_then_refuses_as_for_pillows_own_formats(monkeypatch, write):
    path = write(CASES[0].data)  # 6 pixels
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 4)
    with pytest.warns(Image.DecompressionBombWarning):
        open_kvf(path).close()
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 2)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(path, formats=["KVF"])
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 6)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with open_kvf(path) as im:
            im.load()


def test_the_stamp_is_a_pillow_image_under_the_same_limit(monkeypatch):
    with open_kvf(SAMPLES / "extended.kvf") as im:
        stamp = kvf.pillow.stamp(im)
        assert (stamp.mode, stamp.size) == ("RGBA", (64, 48))
        assert stamp.convert("RGB").tobytes() == bytes(
            v for row in sample_picture(64, 48) for p in row for v in p)
        monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)
        with pytest.raises(Image.DecompressionBombError):
            kvf.pillow.stamp(im)
    monkeypatch.undo()
    with open_kvf(SAMPLES / "truecolor.kvf") as im:
        assert kvf.pillow.stamp(im) is None
    assert im.kvf_reader.closed  # leaving the block closes the reader too
    with pytest.raises(TypeError):
        kvf.pillow.stamp(Image.new("RGB", (2, 2)))


def test_a_missing_file_or_one_that_is_not_kvf_is_not_opened(tmp_path, write):
    with pytest.raises(FileNotFoundError):
        Image.open(tmp_path / "missing.kvf", formats=["KVF"])
    for data in (b"This is a plain text file, not an image at all.\n", b"\x00\x00\x02",
                 CASES[0].data[:16]):
        with pytest.raises(UnidentifiedImageError):
            Image.open(write(data), formats=["KVF"])


@pytest.mark.parametrize("case", [CASES[0], CASES[9]], ids=repr)
def test_truncated_data_fails_at_load_with_the_librarys_status_and_offset(
        case, write, monkeypatch):
    cut = case.data[:-1]
    im = open_kvf(write(cut))
    assert im.mode == case.pillow_mode
    with pytest.raises(kvf.Error) as caught:
        im.load()
    assert caught.value.status == kvf.Status.TRUNCATED and caught.value.offset == len(cut)
    assert caught.value.rows_complete == 1
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with open_kvf(write(cut)) as im:
        im.load()
        # The complete row is the one stored first: the bottom row of the
        # bottom-up file, the top row of the top-down one; the other black.
        rows = [case.pixels[:9], case.pixels[9:]]
        complete = 1 if case is CASES[0] else 0
        rgb = im.convert("RGB").tobytes()
        assert rgb[9 * complete:9 * complete + 9] == rows[complete]
        assert rgb[9 * (1 - complete):9 * (2 - complete)] == bytes(9)


def test_an_image_past_pillows_limit_is_refused_before_any_pixel_is_read(write):
    data = kvf_file(header(2, 65535, 65535, 24), pixels=true_colour_pixel(PICTURE[0][0], 24))
    with pytest.raises(Image.DecompressionBombError):
        Image.open(write(data), formats=["KVF"])


@pytest.mark.parametrize("prefix,accepted", [
    (header(2, 3, 2, 24), True),
    (header(0, 3, 2, 24), False),           # no image data: no pixels to show
    (bytes(18), False),                     # an all-zero stream
    (header(2, 3, 2, 24)[:15], False),      # too short for a header
    (header(2, 0, 2, 24), False),           # no width
    (header(4, 3, 2, 24), False),           # undefined image type
    (header(2, 3, 2, 24, color_map_type=2), False),
    (header(1, 3, 2, 8, color_map_type=1, color_map_entry_size=12), False),
    (header(2, 3, 2, 12), False),           # depth seen when Pillow hands 17 bytes or more
    (header(2, 3, 2, 12)[:16], True),       # ... and not in Pillow's usual 16
])
def test_accept_applies_the_headers_plausibility_rules(prefix, accepted):
    assert kvf.pillow._accept(prefix) is accepted


# ---- P images by bands, what is not KVF, readers closed or cut under Pillow ----

def _banded_mapped_file(image_type, depth, descriptor, width=700, height=3100):
    """A colour-mapped picture of several bands of rows (1 MiB of indices a
    band), its packets running across rows and bands, with indices the map
    (origin 3, 250 entries, black among them) does not hold."""
    from kvf_files import run_length
    entries = [(i, (i * 7) % 256, 255 - i, 255) for i in range(250)]
    entries[100] = (0, 0, 0, 255)
    color_map = b"".join(true_colour_pixel(e, 24) for e in entries)
    size = depth // 8
    values = []
    for k in range(width * height):
        row, x = divmod(k, width)
        index = 3 + (row * 3 + x // 97) % 250 if x % 350 else (1 if depth == 8 else 700)
        values.append(index.to_bytes(size, "little"))
    pixels = run_length(values) if image_type == 9 else b"".join(values)
    head = header(image_type, width, height, depth, descriptor, color_map_type=1,
                  color_map_origin=3, color_map_length=250, color_map_entry_size=24)
    return kvf_file(head, color_map=color_map, pixels=pixels)


@pytest.mark.parametrize("image_type,depth,descriptor", [
    (1, 8, 0x00), (1, 16, 0x30), (9, 8, 0x00), (9, 16, 0x10), (9, 8, 0x20)])
def test_a_p_image_read_by_bands_is_the_librarys_picture_whole_or_cut(
        image_type, depth, descriptor, write, monkeypatch):
    data = _banded_mapped_file(image_type, depth, descriptor)
    with kvf.open(data) as reader:
        expected = reader.decode("RGB").tobytes()
    with open_kvf(write(data)) as im:
        assert im.mode == "P"
        assert im.convert("RGB").tobytes() == expected
    cut = data[:len(data) * 2 // 3]
    with kvf.open(cut) as reader:
        with pytest.raises(kvf.Error) as library:
            reader.decode("RGB")
    with open_kvf(write(cut)) as im:
        with pytest.raises(kvf.Error) as plugin:
            im.load()
    for name in ("status", "offset", "rows_complete", "filename"):
        if name != "filename":
            assert getattr(plugin.value, name) == getattr(library.value, name), name
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with open_kvf(write(cut)) as im:
        im.load()
        assert im.convert("RGB").tobytes() == library.value.image.tobytes()


def test_what_is_not_kvf_is_left_to_other_formats_and_what_is_not_supported_is_named(write):
    for data in (bytes(64),                                        # no pixels
                 kvf_file(header(2, 3, 2, 13), pixels=bytes(30))):  # depth 13: implausible
        with pytest.raises(UnidentifiedImageError):
            Image.open(write(data), formats=["KVF"])
        with pytest.raises(SyntaxError):
            kvf.pillow.KvfImageFile(io.BytesIO(data))
    for head, named in (
            (header(32, 3, 2, 8, color_map_type=1, color_map_length=2,
                    color_map_entry_size=24), "KVF image type 32"),
            (header(2, 3, 2, 24, 0x40), "interleaved KVF rows (two-way)"),
            (header(2, 3, 2, 24, 0x80), "interleaved KVF rows (four-way)"),
            (header(3, 3, 2, 1), "pixel depth of 1 bits in KVF image type 3")):
        data = kvf_file(head, color_map=bytes(6), pixels=bytes(18))
        with pytest.raises(kvf.Error) as caught:
            Image.open(write(data), formats=["KVF"])
        assert caught.value.status == kvf.Status.UNSUPPORTED
        assert named in str(caught.value) and "not supported" in str(caught.value)


def _big_mapped(write):
    rows = b"".join(bytes([y % 200]) * 2048 for y in range(2048))
    head = header(1, 2048, 2048, 8, color_map_type=1, color_map_length=256,
                  color_map_entry_size=24)
    return write(kvf_file(head, color_map=bytes(range(256)) * 3, pixels=rows))


@pytest.mark.parametrize("mapped", [False, True], ids=["RGB", "P"])
def test_close_during_load_in_another_thread_waits_for_the_decode(write, mapped):
    path = _big_mapped(write) if mapped else write(kvf_file(
        header(2, 2048, 2048, 24), pixels=bytes(range(256)) * (2048 * 2048 * 3 // 256)))
    images = {}

    def opened():
        im = open_kvf(path)
        images[id(im.kvf_reader)] = im
        return im.kvf_reader

    def load(reader):
        # Closed between two calls, or Pillow's file dropped by close(): an
        # exception, never a freed reader used.
        try:
            images[id(reader)].load()
        except (ValueError, OSError, AttributeError):
            pass

    assert close_while_busy(opened, load, lambda reader: images[id(reader)].close())


@pytest.mark.parametrize("mapped", [False, True], ids=["RGB", "P"])
def test_a_file_cut_after_the_open_fails_at_load_with_file_changed(write, mapped):
    path = _big_mapped(write) if mapped else write(kvf_file(
        header(2, 256, 256, 24), pixels=bytes(256 * 256 * 3)))
    with open_kvf(path) as im:
        os.truncate(path, os.path.getsize(path) // 2)
        with pytest.raises(kvf.Error) as caught:
            im.load()
        assert caught.value.status == kvf.Status.FILE_CHANGED


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizers' memory is not the binding's")
def test_a_p_image_holds_its_pixels_and_a_band_under_resource_limits(tmp_path):
    # 4096 x 4096 8-bit indices, a hole read as index 0: 16 MiB as a P image.
    path = tmp_path / "mapped.kvf"
    head = header(1, 4096, 4096, 8, color_map_type=1, color_map_length=256,
                  color_map_entry_size=24)
    path.write_bytes(head + bytes(range(256)) * 3)
    os.truncate(path, 18 + 768 + 4096 * 4096)
    script = tmp_path / "child.py"
    script.write_text(f"""
import sys
from PIL import Image
import kvf.pillow
if sys.argv[1] == "load":
    with Image.open({str(path)!r}, formats=["KVF"]) as im:
        assert im.mode == "P"
        im.load()
        assert im.getpixel((4000, 4000)) == 0
""")
    peaks = {}
    for what in ("import", "load"):
        child = subprocess.Popen([sys.executable, str(script), what])
        _, status, usage = os.wait4(child.pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        peaks[what] = usage.ru_maxrss
    assert peaks["load"] < peaks["import"] + 24 * 1024, peaks
