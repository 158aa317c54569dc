"""The check of the colour map and the image data through the binding
(``check_image_data``), against kvfinfo --json and --quick; and the postage
stamp of files whose image cannot be decoded, read alike by the binding,
its Pillow plugin, kvfstamp and kvf-thumbnailer."""

import json
import os
import subprocess

import pytest
from PIL import Image

import kvf
import kvf.pillow
from conftest import KVFINFO, open_kvf
from kvf_files import extension_area, header, kvf_file, SIGNATURE

import struct

KVFSTAMP = os.environ.get("KVFSTAMP")
THUMBNAILER = os.environ.get("KVF_THUMBNAILER")


def _extended(head, pixels, extension_offset=None, **fields):
    data = head + pixels
    offset = len(data) if extension_offset is None else extension_offset
    return data + extension_area(**fields) + struct.pack("<II", offset, 0) + SIGNATURE


# 6 x 5 pixels at 24 bits, top-down: a run across rows, raw packets, runs.
_RUN_LENGTH = header(10, 6, 5, 24, descriptor=0x20) + bytes(
    [0x87, 1, 2, 3] + [0x05] + list(range(18)) + [0x8E, 9, 9, 9, 0x00, 7, 7, 7])


def _cases():
    """(name, bytes, codes, verdict, offset of the first problem) with the
    check; without it every one of these files is valid with no problem."""
    cases = []
    for length in range(18, len(_RUN_LENGTH)):
        cases.append((f"cut-{length}", _RUN_LENGTH[:length], ["image-data-past-end"],
                      "damaged", length))
    cases.append(("whole", _RUN_LENGTH, [], "valid", 0))
    cases.append(("packet-past-last-pixel",
                  header(10, 2, 2, 24) + bytes([0x02] + list(range(9)) + [0x83, 1, 1, 1]),
                  ["packet-past-image-end"], "valid", 28))
    mapped = dict(color_map_type=1, color_map_length=4, color_map_entry_size=24)
    cases.append(("index-outside-map", header(1, 2, 2, 8, **mapped) + bytes(12) + bytes(
        [0, 1, 7, 2]), ["index-outside-map"], "valid", 32))
    cases.append(("index-outside-map-run-length", header(9, 2, 2, 8, **mapped) + bytes(12) +
                  bytes([0x82, 9, 0x00, 1]), ["index-outside-map"], "valid", 31))
    cases.append(("color-map-past-end", (header(9, 2, 2, 8, color_map_type=1,
                                                color_map_length=200, color_map_entry_size=24)
                                         + bytes(82)), ["color-map-past-end"], "damaged", 18))
    past_end = _extended(header(2, 100, 100, 24), b"\x55" * 12)
    cases.append(("extended-data-past-end", past_end,
                  ["image-data-past-end", "overlapping-areas", "overlapping-areas"], "damaged",
                  len(past_end)))
    cases.append(("data-into-extension", _extended(header(2, 4, 3, 24), b"\x55" * 30),
                  ["overlapping-areas"], "valid", 48))
    cases.append(("data-into-stamp", _extended(header(10, 4, 1, 24), bytes(
        [0x03, 9, 1, 1] + list(range(4, 13))), postage_stamp_offset=20),
                  ["overlapping-areas"], "valid", 20))
    return cases


CASES = _cases()


def _kvfinfo(*arguments):
    out = subprocess.run([KVFINFO, *arguments], capture_output=True, check=False)
    return [json.loads(line) for line in out.stdout.splitlines()]


@pytest.mark.parametrize("name, data, codes, verdict, offset", CASES, ids=[c[0] for c in CASES])
def test_damaged_data_gives_its_codes_offset_and_verdict(name, data, codes, verdict, offset):
    with kvf.open(data, check_image_data=True) as reader:
        assert [p.code for p in reader.problems] == codes
        assert reader.verdict == verdict
        if codes:
            assert reader.problems[0].offset == offset
    with kvf.open(data) as reader:
        assert reader.problems == () or list(reader.problems) == []
        assert reader.verdict == "valid"


@pytest.mark.skipif(not KVFINFO, reason="no kvfinfo built")
def test_the_binding_finds_what_kvfinfo_finds_with_and_without_quick(tmp_path):
    paths = []
    for name, data, *_ in CASES:
        (tmp_path / f"{name}.kvf").write_bytes(data)
        paths.append(tmp_path / f"{name}.kvf")
    for arguments, check in ((["--json"], True), (["--json", "--quick"], False)):
        reports = _kvfinfo(*arguments, *map(str, paths))
        assert len(reports) == len(paths)
        for path, report in zip(paths, reports):
            with kvf.open(path, check_image_data=check) as reader:
                assert [(p.code, p.severity, p.message) for p in reader.problems] == [
                    (p["code"], p["severity"], p["message"]) for p in report["problems"]], path
                assert reader.verdict == report["verdict"]


# ---- the stamp of an image the decoder does not know ----

_MAP = bytes([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])  # 4 entries: B, G, R


def _stamp_file(head, stamp, pixels=b"\0" * 8):
    return kvf_file(head, color_map=_MAP if head[1] == 1 else b"", pixels=pixels,
                    extension={}, stamp=stamp)


STAMP_CASES = {
    # Type 32 with a map: indices into it, not grey.  Rows bottom-up.
    "type-32-mapped": (_stamp_file(header(32, 4, 2, 8, color_map_type=1, color_map_length=4,
                                          color_map_entry_size=24), (2, 2, bytes([0, 1, 2, 3]))),
                       [(90, 80, 70), (120, 110, 100), (30, 20, 10), (60, 50, 40)]),
    "undefined-type": (_stamp_file(header(5, 4, 2, 24), (2, 1, bytes([1, 2, 3, 4, 5, 6]))),
                       [(3, 2, 1), (6, 5, 4)]),
    # 5-5-5 words, the bottom row red, the top one blue.
    "interleaved": (_stamp_file(header(2, 4, 2, 16, descriptor=0x40), (1, 2, bytes(
        [0x00, 0x7C, 0x1F, 0x00]))), [(0, 0, 255), (255, 0, 0)]),
}


def _rgb(image):
    image = image.convert("RGB")
    return list(image.getdata())


@pytest.mark.parametrize("name", STAMP_CASES)
def test_the_stamp_of_an_image_not_decoded_reads_alike_everywhere(name, tmp_path):
    data, expected = STAMP_CASES[name]
    path = tmp_path / f"{name}.kvf"
    path.write_bytes(data)
    with kvf.open(path) as reader:
        with pytest.raises(kvf.Error):
            reader.decode()
        stamp = reader.stamp("RGB")
        assert [tuple(stamp.tobytes()[i:i + 3]) for i in range(0, len(stamp.tobytes()), 3)] == \
            expected
    if name == "undefined-type":
        # Pillow tells a KVF file by its header alone: an undefined type is
        # not one.
        with pytest.raises(Image.UnidentifiedImageError):
            open_kvf(path)
    else:
        with open_kvf(path) as image:
            assert _rgb(kvf.pillow.stamp(image)) == expected
            with pytest.raises(OSError):
                image.load()
    if KVFSTAMP:
        out = tmp_path / "stamp.png"
        subprocess.run([KVFSTAMP, "-o", str(out), str(path)], check=True)
        with Image.open(out, formats=["PNG"]) as png:
            assert _rgb(png) == expected
    if THUMBNAILER:
        out = tmp_path / "thumb.png"
        subprocess.run([THUMBNAILER, "-s", "128", str(path), str(out)], check=True)
        with Image.open(out, formats=["PNG"]) as png:
            assert png.mode == "RGBA"
            assert _rgb(png) == expected
