"""kvf.write and the Pillow plugin's saver: every mode written and read
back, the records, refusals and failed writes."""

import datetime
import errno
import io

import numpy
import pytest
from PIL import Image

import kvf
from conftest import open_kvf


def _picture(shape):
    return (numpy.arange(numpy.prod(shape)) * 37 % 251).astype(numpy.uint8).reshape(shape)


@pytest.mark.parametrize("mode, shape, image_type", [
    ("L", (5, 130), 11), ("RGB", (5, 130, 3), 10), ("RGBA", (5, 130, 4), 10),
    ("LA", (3, 2, 2), 10),
])
@pytest.mark.parametrize("rle", [True, False])
def test_each_mode_comes_back_with_its_pixels(tmp_path, mode, shape, image_type, rle):
    pixels = _picture(shape)
    path = tmp_path / "out.kvf"
    kvf.write(path, pixels, rle=rle)
    with kvf.open(path) as reader:
        assert reader.verdict == "valid" and not reader.problems
        assert reader.header.image_type == image_type - (0 if rle else 8)
        assert reader.stamp_size is not None
        if mode == "LA":
            decoded = numpy.asarray(reader.decode("RGBA"))
            assert (decoded[..., 0] == pixels[..., 0]).all()
            assert (decoded[..., 3] == pixels[..., 1]).all()
        else:
            assert (numpy.asarray(reader.decode(mode)).reshape(shape) == pixels).all()


def test_a_palette_image_keeps_its_indices_and_colours_with_alpha():
    indices = numpy.array([[0, 1, 2], [2, 1, 0]], dtype=numpy.uint8)
    target = io.BytesIO()
    kvf.write(target, indices, palette=[(255, 0, 0), (0, 255, 0, 128), (0, 0, 255)],
              stamp=False)
    with kvf.open(target.getvalue()) as reader:
        assert reader.header.image_type == 9 and reader.header.color_map_entry_size == 32
        assert reader.stamp_size is None
        assert numpy.asarray(reader.decode("RGBA")).tolist() == [
            [[255, 0, 0, 255], [0, 255, 0, 128], [0, 0, 255, 255]],
            [[0, 0, 255, 255], [0, 255, 0, 128], [255, 0, 0, 255]]]


def test_bytes_need_their_size_and_take_the_mode_it_gives():
    data = bytes(range(24))
    target = io.BytesIO()
    kvf.write(target, data, width=4, height=2)  # 3 bytes a pixel: RGB
    with kvf.open(target.getvalue()) as reader:
        assert reader.decode("RGB").tobytes() == data
    with pytest.raises(ValueError, match="width= and height="):
        kvf.write(io.BytesIO(), data)
    with pytest.raises(ValueError, match="not 5 x 2 pixels"):
        kvf.write(io.BytesIO(), data, width=5, height=2)


def test_the_fields_come_back_as_the_plugins_info_keys(tmp_path):
    fields = {
        "author": "Zoë Writer",
        "comments": ["first", "second"],
        "job": "a job",
        "software": "tool 2.50b",
        "date": datetime.datetime(2026, 12, 21, 13, 5, 59),
        "aspect": (4, 3),
        "gamma": 2.2,
        "image_id": b"id\0with a zero",
    }
    path = tmp_path / "fields.kvf"
    kvf.write(path, _picture((2, 2, 3)), **fields)
    with open_kvf(path) as im:
        assert {key: im.info[key] for key in fields} == fields
    with kvf.open(path) as reader:
        assert reader.extension.software_id == "tool"
        assert reader.extension.software_version == 250


@pytest.mark.parametrize("field, value", [
    ("author", "a" * 41), ("job", "j" * 41), ("software", "s" * 41), ("comments", ["c" * 81]),
])
def test_a_text_too_long_is_refused_naming_its_field(tmp_path, field, value):
    with pytest.raises(ValueError, match=field):
        kvf.write(tmp_path / "x.kvf", _picture((1, 1)), **{field: value})
    assert list(tmp_path.iterdir()) == []


def test_a_failed_write_names_its_cause_and_leaves_nothing(tmp_path):
    with pytest.raises(kvf.Error) as raised:
        kvf.write(tmp_path / "missing" / "x.kvf", _picture((2, 2)))
    assert raised.value.errno == errno.ENOENT

    class Refusing(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(errno.ENOSPC, "no room")

    with pytest.raises(OSError, match="no room"):
        kvf.write(Refusing(), _picture((2, 2)))
    with pytest.raises(ValueError, match="mode I"):
        kvf.write(io.BytesIO(), _picture((2, 2)), mode="I")


@pytest.mark.parametrize("mode", ["L", "LA", "P", "RGB", "RGBA"])
def test_pillow_saves_every_mode_to_a_path_and_a_file_object(tmp_path, mode):
    source = Image.fromarray(_picture((6, 9, 3))).convert(mode)
    source.info["author"] = "Pillow"
    path = tmp_path / "saved.kvf"
    source.save(path)
    buffer = io.BytesIO()
    source.save(buffer, format="KVF", rle=False, image_id=b"\x01\x02")
    assert path.read_bytes()[2] in (9, 10, 11)
    for saved in (path, io.BytesIO(buffer.getvalue())):
        with open_kvf(saved) as back:
            assert back.info["author"] == "Pillow"
            assert back.convert("RGBA").tobytes() == source.convert("RGBA").tobytes()
    with open_kvf(io.BytesIO(buffer.getvalue())) as back:
        assert back.info["image_id"] == b"\x01\x02"
        assert back.kvf_reader.header.image_type in (1, 2, 3)


def test_pillow_refuses_other_modes_naming_them(tmp_path):
    with pytest.raises(ValueError, match="CMYK"):
        Image.new("CMYK", (2, 2)).save(tmp_path / "x.kvf")
