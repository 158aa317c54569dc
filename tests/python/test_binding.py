"""The kvf package over the C library: records, sources, decoding, errors."""

import ctypes
import functools
import io
import json
import mmap
import os
import subprocess
import sys

import numpy
import pytest

import kvf
from kvf import _library
from conftest import KVFINFO, SAMPLES, close_while_busy, flat, sample_picture
from kvf_files import (PICTURE, decoding_cases, extended_with_metadata, header, kvf_file,
                       true_colour_pixel)

CASES = decoding_cases()


# ---- the binding itself ----

@pytest.mark.skipif(not os.environ.get("KVF_LAYOUT_PROGRAM"), reason="no layout program built")
def test_every_record_is_laid_out_as_the_compiler_lays_out_kvf_h():
    layout = json.loads(subprocess.run([os.environ["KVF_LAYOUT_PROGRAM"]], check=True,
                                       capture_output=True, text=True).stdout)
    assert set(layout) == set(_library.RECORDS)
    for name, record in layout.items():
        cls = _library.RECORDS[name]
        assert ctypes.sizeof(cls) == record["size"], name
        assert {f: getattr(cls, f).offset for f, _ in cls._fields_} == record["fields"], name


def test_versions_are_the_projects_and_the_librarys():
    if os.environ.get("KVF_PROJECT_VERSION"):
        assert kvf.__version__ == os.environ["KVF_PROJECT_VERSION"]
    assert kvf.library_version().split(".")[0] == "2"


def _import_kvf(variables):
    env = {k: v for k, v in os.environ.items() if k not in ("KVF_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(variables)
    return subprocess.run([sys.executable, "-c", "import kvf; print(kvf.library_origin())"],
                          env=env, capture_output=True, text=True)


def test_the_library_is_found_by_kvf_library_or_its_soname_and_a_failure_names_both():
    built = os.environ["KVF_LIBRARY"]
    run = _import_kvf({"KVF_LIBRARY": built})
    assert run.returncode == 0 and run.stdout.strip() == built
    run = _import_kvf({"LD_LIBRARY_PATH": os.path.dirname(built)})
    assert run.returncode == 0 and run.stdout.strip() == "libkvf.so.2"
    run = _import_kvf({"KVF_LIBRARY": "/nonexistent/libkvf.so.2"})
    assert run.returncode != 0
    assert "ImportError" in run.stderr and "/nonexistent/libkvf.so.2" in run.stderr
    assert "KVF_LIBRARY" in run.stderr and "libkvf.so.2 as the system finds it" in run.stderr
    run = _import_kvf({})
    if run.returncode != 0:  # no libkvf2 installed on this machine
        assert "cannot load libkvf.so.2" in run.stderr and "KVF_LIBRARY" in run.stderr


# ---- records ----

def _kvfinfo_json(path):
    out = subprocess.run([KVFINFO, "--json", str(path)], capture_output=True, check=False)
    return json.loads(out.stdout)


def _record_sources(tmp_path):
    sources = sorted(SAMPLES.glob("*.kvf"))
    metadata = extended_with_metadata(
        author_name="Zoë".encode(), author_comments=(b"one", b"", b"caf\xe9", b"x" * 81),
        job_name=b"j" * 41, software_id=b"writer", software_version=105,
        software_version_letter=b"\0", save_month=13, aspect_denominator=0)
    for name, data in (("metadata.kvf", metadata), ("short.kvf", b"\x00\x01"),
                       ("cut.kvf", CASES[0].data[:-4])):
        (tmp_path / name).write_bytes(data)
        sources.append(tmp_path / name)
    return sources


@pytest.mark.skipif(not KVFINFO, reason="no kvfinfo built")
def test_records_problems_and_verdict_agree_with_kvfinfo_json(tmp_path):
    for path in _record_sources(tmp_path):
        report = _kvfinfo_json(path)
        with kvf.open(path) as reader:
            assert reader.verdict == report["verdict"], path
            assert [(p.code, p.severity, p.message) for p in reader.problems] == [
                (p["code"], p["severity"], p["message"]) for p in report["problems"]], path
            assert reader.size == report["size"]
            assert reader.extended == (report["format"] == "extended")
            if "header" not in report:
                assert reader.header is None
                continue
            h = reader.header
            for name, value in report["header"].items():
                assert getattr(h, name.replace("first_pixel_destination", "first_pixel")) == \
                    value, (path, name)
            if "image_id" in report:
                assert reader.image_id == report["image_id"]
                assert reader.image_id.raw.hex() == report.get("image_id_hex",
                                                               reader.image_id.raw.hex())
            if "footer" in report:
                assert reader.footer.extension_offset == report["footer"]["extension_offset"]
                assert reader.footer.developer_offset == report["footer"]["developer_offset"]
                assert reader.footer.signature == b"QUINTOVARE-XFILE.\0"
            if "extension" in report:
                # Text as kvfinfo writes it: valid UTF-8 as text, else one
                # code point a byte, and then the bytes in hex beside it.
                for name, value in report["extension"].items():
                    if name.endswith("_hex"):
                        ours = getattr(reader.extension, name[:-4])
                        raws = [t.raw for t in ours] if isinstance(ours, tuple) else ours.raw
                        assert value == ([r.hex() for r in raws] if isinstance(ours, tuple)
                                         else raws.hex()), name
                        continue
                    ours = getattr(reader.extension, name)
                    assert (list(ours) if isinstance(ours, tuple) else ours) == value, name
            stamp = report.get("postage_stamp")
            assert reader.stamp_size == (stamp and (stamp["width"], stamp["height"]))
            developer = report.get("developer_directory")
            assert reader.developer_entries == (developer and developer["entries"])


def test_text_fields_are_utf8_when_valid_else_one_code_point_a_byte_and_keep_their_bytes(
        tmp_path):
    data = extended_with_metadata(author_name="Zoë".encode(), job_name=b"j" * 41,
                                  author_comments=(b"caf\xe9", b"a\0b", b"", b""),
                                  software_version=105, software_version_letter=b"b")
    with kvf.open(data) as reader:
        e = reader.extension
        assert e.author_name == "Zoë" and e.author_name.raw == "Zoë".encode()
        assert e.author_comments[0] == "café" and e.author_comments[0].raw == b"caf\xe9"
        assert e.author_comments[1] == "a"  # cut at the first zero byte
        assert e.job_name == "j" * 41  # a full field without a zero byte
        assert e.software_version_text == "1.5b"  # as the classic report prints it
        assert e.save_date is None and e.aspect is None and e.gamma is None


def test_areas_are_listed_in_file_order_with_offsets_and_lengths():
    with kvf.open(SAMPLES / "extended.kvf") as reader:
        kinds = [a.kind for a in reader.areas]
        assert kinds[:3] == ["header", "image-id", "image-data"]
        assert {"extension", "postage-stamp", "footer", "color-correction-table",
                "scan-line-table", "developer-directory"} <= set(kinds)
        assert [a.offset for a in reader.areas] == sorted(a.offset for a in reader.areas)
        assert all(a.status == kvf.Status.OK for a in reader.areas)
        assert reader.areas[0].length == 18
        assert reader.areas[2].offset == 18 + reader.header.id_length
        footer = next(a for a in reader.areas if a.kind == "footer")
        assert (footer.offset, footer.length) == (reader.size - 26, 26)


# ---- sources ----

def _summary(reader):
    return (reader.verdict, reader.header, reader.extension, reader.areas, reader.problems,
            reader.decode().tobytes(), reader.stamp().tobytes())


def test_bytes_buffers_and_file_objects_read_as_the_path_does():
    path = SAMPLES / "extended.kvf"
    data = path.read_bytes()
    with kvf.open(path) as reader:
        expected = _summary(reader)
        assert reader.path == str(path)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as m:
        file.seek(100)  # a file object is read from its start
        sources = [data, bytearray(data), memoryview(data), memoryview(bytearray(data)),
                   io.BytesIO(data), file, m]
        for source in sources:
            with kvf.open(source) as reader:
                assert _summary(reader) == expected, type(source)
                assert reader.path is None


def test_try_extensions_finds_the_file_by_its_own_name_alone(tmp_path):
    (tmp_path / "photo.pmr").write_bytes(CASES[0].data)
    with kvf.open(tmp_path / "photo.x", try_extensions=True) as reader:
        assert reader.path == str(tmp_path / "photo.pmr")
    with pytest.raises(kvf.Error) as caught:
        kvf.open(tmp_path / "photo.x")
    assert caught.value.status == kvf.Status.NOT_FOUND
    # Only the file's own name is changed, never a folder's: the decoy
    # photos.ozl beside photos.2020/ does not answer for a missing file.
    (tmp_path / "photos.ozl").write_bytes(CASES[0].data)
    (tmp_path / "photos.2020").mkdir()
    with pytest.raises(kvf.Error) as caught:
        kvf.open(tmp_path / "photos.2020" / "holiday.kvf", try_extensions=True)
    assert caught.value.status == kvf.Status.NOT_FOUND
    (tmp_path / ".hidden.ozl").write_bytes(CASES[0].data)
    with kvf.open(tmp_path / ".hidden", try_extensions=True) as reader:
        assert reader.path == str(tmp_path / ".hidden.ozl")


# ---- decoding ----

@pytest.mark.parametrize("case", CASES, ids=repr)
def test_each_fixture_decodes_to_its_picture_in_its_natural_mode(case):
    with kvf.open(case.data) as reader:
        info = reader.picture_info()
        assert (info.width, info.height, info.mode) == (3, 2, case.mode)
        image = reader.decode(None)
        assert (image.width, image.height, image.mode) == (3, 2, case.mode)
        assert image.tobytes() == case.pixels


def _grey(r, g, b):
    return (299 * r + 587 * g + 114 * b + 500) // 1000


def test_each_mode_on_request_rgba_by_default():
    with kvf.open(CASES[0].data) as reader:
        assert reader.decode().mode == "RGBA"
        assert reader.decode().tobytes() == bytes(v for row in PICTURE for r, g, b, a in row
                                                  for v in (r, g, b, 255))
        assert reader.decode("L").tobytes() == bytes(_grey(*p[:3]) for row in PICTURE
                                                     for p in row)
        with pytest.raises(ValueError):
            reader.decode("P")


def test_numpy_sees_the_decoded_pixels_in_place_with_their_shape():
    with kvf.open(SAMPLES / "truecolor.kvf") as reader:
        image = reader.decode("RGB")
    array = numpy.asarray(image)
    assert array.shape == (96, 128, 3) and array.dtype == numpy.uint8
    assert array.__array_interface__["data"][0] == image.address  # no copy
    assert array.tolist() == [[list(p) for p in row] for row in sample_picture(128, 96)]
    array[0, 0] = (1, 2, 3)
    assert image.tobytes()[:3] == b"\x01\x02\x03"
    grey = numpy.asarray(kvf.open(CASES[6].data).decode("L"))
    assert grey.shape == (2, 3) and grey.tolist() == [[10, 20, 30], [40, 40, 250]]


def test_the_stamp_decodes_and_a_file_without_one_gives_none():
    with kvf.open(SAMPLES / "extended.kvf") as reader:
        stamp = reader.stamp()
        assert (stamp.width, stamp.height, stamp.mode) == (64, 48, "RGBA")
        assert stamp.tobytes() == bytes(v for row in sample_picture(64, 48) for p in row
                                        for v in p + (255,))
        assert reader.stamp("RGB").tobytes() == flat(sample_picture(64, 48), 3)
    with kvf.open(SAMPLES / "truecolor.kvf") as reader:
        assert reader.stamp() is None and reader.stamp_size is None


# ---- errors ----

def test_a_file_that_cannot_be_examined_raises_with_the_status_and_cause(tmp_path):
    with pytest.raises(kvf.Error) as caught:
        kvf.open(tmp_path / "missing.kvf")
    error = caught.value
    assert error.status == kvf.Status.NOT_FOUND and isinstance(error, OSError)
    assert error.filename == str(tmp_path / "missing.kvf")
    assert str(tmp_path / "missing.kvf") in str(error) and error.text in str(error)
    with pytest.raises(kvf.Error) as caught:
        kvf.open(tmp_path)
    assert caught.value.status == kvf.Status.NOT_A_FILE
    with pytest.raises(TypeError):
        kvf.open(12.5)


def test_a_file_that_is_not_kvf_opens_with_that_verdict_and_does_not_decode(write):
    path = write(b"This is a plain text file, not an image at all.\n")
    with kvf.open(path) as reader:
        assert reader.verdict == "not-kvf"
        assert "implausible-header" in [p.code for p in reader.problems]
        with pytest.raises(kvf.Error):
            reader.decode()


@pytest.mark.parametrize("case", [CASES[0], CASES[10]], ids=repr)
def test_truncated_data_raises_with_the_offset_rows_complete_and_the_rows_decoded(case):
    cut = case.data[:-2]  # the last stored row loses its last bytes
    with kvf.open(cut) as reader:
        with pytest.raises(kvf.Error) as caught:
            reader.decode("RGB")
    error = caught.value
    assert error.status == kvf.Status.TRUNCATED and error.text == kvf.status_text(error.status)
    assert error.offset == len(cut) and f"offset {len(cut)}" in str(error)
    assert error.rows_complete == 1
    # The complete row is the first one stored: the bottom row of a
    # bottom-up file, the top row of a top-down one.
    row = 0 if case.name.startswith("run-length") else 1
    rows = [case.pixels[:9], case.pixels[9:]]
    assert error.image.tobytes()[9 * row:9 * row + 9] == rows[row]
    assert error.image.tobytes()[9 * (1 - row):9 * (2 - row)] == bytes(9)


def test_limits_refuse_a_picture_before_it_is_decoded_and_can_be_lifted():
    data = CASES[0].data
    for limits in (kvf.Limits(max_pixels=5), kvf.Limits(max_bytes=23)):
        with kvf.open(data, limits=limits) as reader:
            with pytest.raises(kvf.LimitError) as caught:
                reader.decode("RGBA")
            assert caught.value.status == kvf.Status.LIMIT_EXCEEDED
    with kvf.open(data, limits=kvf.Limits(max_pixels=6, max_bytes=24)) as reader:
        assert len(reader.decode("RGBA").tobytes()) == 24
    with kvf.open(data, limits=kvf.Limits(max_pixels=kvf.NO_LIMIT)) as reader:
        assert reader.decode().width == 3
    for wrong, error in ((0, ValueError), (-1, ValueError), (2**64, ValueError),
                         (1.5, TypeError), (True, TypeError)):
        with pytest.raises(error):
            kvf.Limits(max_pixels=wrong)
    with pytest.raises(TypeError):
        kvf.open(data, limits={"max_pixels": 5})


def test_a_large_declared_image_past_the_limit_is_refused_without_its_memory():
    # 65535 x 65535 x 4 bytes would be 16 GiB.
    data = kvf_file(header(2, 65535, 65535, 24), pixels=true_colour_pixel(PICTURE[0][0], 24))
    with kvf.open(data) as reader:
        with pytest.raises(kvf.LimitError):
            reader.decode()


def test_a_closed_reader_refuses_every_use():
    reader = kvf.open(CASES[0].data)
    reader.close()
    reader.close()
    assert reader.closed
    with pytest.raises(ValueError):
        reader.decode()
    with pytest.raises(ValueError):
        reader.verdict


def test_every_public_name_has_a_docstring():
    import inspect

    import kvf.pillow

    missing = []
    for module in (kvf, kvf.pillow):
        assert module.__doc__
        names = module.__all__ if module is kvf else [
            n for n in vars(module) if not n.startswith("_") and
            getattr(getattr(module, n), "__module__", None) == module.__name__]
        for name in names:
            value = getattr(module, name)
            if isinstance(value, int):  # NO_LIMIT, DEFAULT_LIMIT: in the module's docstring
                assert name in module.__doc__
                continue
            if not inspect.getdoc(value):
                missing.append(f"{module.__name__}.{name}")
            if inspect.isclass(value):
                for member, attribute in vars(value).items():
                    if member.startswith("_") or not callable(attribute) and not isinstance(
                            attribute, (property, functools.cached_property)):
                        continue
                    if not inspect.getdoc(attribute):
                        missing.append(f"{module.__name__}.{name}.{member}")
    assert missing == []


# ---- files that change, readers shared, sources that are not plain files ----

def _big_picture(width=2048, height=2048):
    """A bottom-up 24-bit picture whose rows differ, large enough that its
    decode takes a while."""
    rows = b"".join(bytes([y % 251, y % 13, 7]) * width for y in range(height))
    return kvf_file(header(2, width, height, 24), pixels=rows)


def test_close_in_another_thread_waits_for_the_running_decode(write):
    path = write(_big_picture())
    with kvf.open(path) as reference:
        expected = reference.decode("RGB").tobytes()
    results = []
    assert close_while_busy(lambda: kvf.open(path),
                            lambda reader: results.append(reader.decode("RGB")),
                            lambda reader: reader.close())
    assert results[-1].tobytes() == expected


@pytest.mark.parametrize("by", ["path", "file object"])
def test_a_file_cut_after_the_open_gives_file_changed_not_black_rows(write, by):
    data = _big_picture(256, 256)
    path = write(data)
    with builtins_open(path, "rb") as file:
        reader = kvf.open(path if by == "path" else file)
        with reader:
            os.truncate(path, len(data) // 2)
            with pytest.raises(kvf.Error) as caught:
                reader.decode("RGB")
            error = caught.value
            assert error.status == kvf.Status.FILE_CHANGED and error.image is None
            assert "the file shrank while it was read at offset" in str(error)
            assert 18 <= error.offset < len(data)
            with pytest.raises(kvf.Error) as caught:
                reader.read_bytes(0, len(data))
            assert caught.value.status == kvf.Status.FILE_CHANGED
            assert reader.read_bytes(0, 18) == data[:18]


builtins_open = open


def test_read_bytes_reads_the_file_opened_whatever_becomes_of_its_name(tmp_path, monkeypatch):
    data = CASES[0].data
    (tmp_path / "a.kvf").write_bytes(data)
    monkeypatch.chdir(tmp_path)
    with kvf.open("a.kvf") as reader:
        (tmp_path / "other.kvf").write_bytes(b"another file" * 10)
        os.replace(tmp_path / "other.kvf", tmp_path / "a.kvf")
        assert reader.read_bytes(0, 18) == data[:18]
        monkeypatch.chdir("/")
        assert reader.read_bytes(2, 3) == data[2:5]
        # Clamped as a buffer's reader clamps, however much is asked for.
        assert reader.read_bytes(0, 2**40) == data
        assert reader.read_bytes(len(data) - 1, 2**64) == data[-1:]
        assert reader.read_bytes(2**70, 5) == b""
        with pytest.raises(ValueError):
            reader.read_bytes(-1, 5)
    with kvf.open(data) as reader:
        assert reader.read_bytes(0, 2**40) == data


def test_a_file_object_is_read_through_read_unless_it_is_a_plain_file(tmp_path):
    import gzip

    data = CASES[0].data
    (tmp_path / "e.kvf").write_bytes(data)
    with gzip.open(tmp_path / "e.kvf.gz", "wb") as packed:
        packed.write(data)

    class Delegating(io.RawIOBase):
        """read() gives the KVF file, fileno() another file."""

        def __init__(self, other):
            self.inner, self.other = io.BytesIO(data), other

        def readable(self):
            return True

        def readinto(self, into):
            return self.inner.readinto(into)

        def fileno(self):
            return self.other.fileno()

    with builtins_open(tmp_path / "e.kvf.gz", "rb") as other:
        sources = [gzip.open(tmp_path / "e.kvf.gz"), Delegating(other),
                   io.BufferedReader(Delegating(other)), io.BytesIO(data)]
        for source in sources:
            with kvf.open(source) as reader:
                assert reader.read_bytes(0, len(data) + 1) == data, type(source).__name__
                assert reader.decode("RGB").tobytes() == CASES[0].pixels
    # A plain file is read in place, from its start whatever its position.
    for mode in ("rb", "r+b"):
        for buffering in (0, -1):
            with builtins_open(tmp_path / "e.kvf", mode, buffering=buffering) as file:
                file.read(5)
                with kvf.open(file) as reader:
                    assert reader.read_bytes(0, len(data) + 1) == data
                    assert os.path.samefile(f"/proc/self/fd/{reader._descriptor}", file.name)


def test_a_buffer_read_in_place_is_let_go_at_close():
    buffer = bytearray(CASES[0].data)
    reader = kvf.open(buffer)
    with pytest.raises(BufferError):
        buffer.extend(b"x")
    reader.close()
    buffer.extend(b"x")


def test_a_colour_map_past_the_end_is_named():
    data = kvf_file(header(1, 3, 2, 8, color_map_type=1, color_map_length=200,
                           color_map_entry_size=24), color_map=bytes(30))
    with kvf.open(data) as reader:
        with pytest.raises(kvf.Error) as caught:
            reader.decode()
    assert caught.value.status == kvf.Status.PAST_END and caught.value.area == "color-map"
    assert str(caught.value) == "the colour map runs past the end of the file at offset 18"


_CHILD_PEAK = """
import os, resource, sys
import kvf
{body}
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def _peak_kb(body, tmp_path, **environment):
    """The peak resident size of a child Python running `body`, as wait4
    measures it."""
    script = tmp_path / "child.py"
    script.write_text(_CHILD_PEAK.format(body=body))
    env = dict(os.environ, **environment)
    child = subprocess.Popen([sys.executable, str(script)], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    out, err = child.stdout.read(), child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    assert child.returncode == 0, err.decode()
    return usage.ru_maxrss


under_resource_limits = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizers' memory is not the binding's")


@under_resource_limits
def test_a_long_stream_is_spooled_past_16_mib_into_tmpdir_under_resource_limits(tmp_path):
    # 4096 x 2048 24-bit pixels: 24 MiB that a pipe delivers.
    path = tmp_path / "long.kvf"
    path.write_bytes(header(2, 4096, 2048, 24))
    os.truncate(path, 18 + 4096 * 2048 * 3)
    spool = tmp_path / "spool"
    spool.mkdir()
    base = _peak_kb(f"reader = kvf.open(open({str(SAMPLES / 'truecolor.kvf')!r}, 'rb'))",
                    tmp_path)
    body = f"""
import subprocess
cat = subprocess.Popen(["cat", {str(path)!r}], stdout=subprocess.PIPE)
with kvf.open(cat.stdout) as reader:
    assert reader.verdict == "valid", reader.problems
    assert reader.size == {18 + 4096 * 2048 * 3}
    assert reader.read_bytes(0, 18) == open({str(path)!r}, "rb").read(18)
    assert os.readlink(f"/proc/self/fd/{{reader._descriptor}}").startswith({str(spool)!r})
    assert os.listdir({str(spool)!r}) == []
cat.wait()
"""
    peak = _peak_kb(body, tmp_path, TMPDIR=str(spool))
    assert peak < base + 20 * 1024, f"peak {peak} KiB against {base} KiB"
    assert os.listdir(spool) == []
