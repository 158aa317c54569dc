"""Shared helpers of the binding's tests.  ctest runs them with KVF_LIBRARY
naming the build tree's libkvf.so.2 and, where they are built, KVFINFO,
KVFCONVERT and KVF_LAYOUT_PROGRAM naming the programs."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from PIL import Image  # noqa: E402

import kvf.pillow  # noqa: E402,F401

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = SOURCE_DIR / "samples"
KVFINFO = os.environ.get("KVFINFO")
KVFCONVERT = os.environ.get("KVFCONVERT")


def open_kvf(source):
    """A Pillow image of a KVF file, read by our plugin and no other."""
    image = Image.open(source, formats=["KVF"])
    assert image.format == "KVF"
    return image


def sample_picture(width, height):
    """The bundled samples' picture (samples/make_samples.cpp), rows top
    first, each pixel (R, G, B)."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            diagonal = x * height // width
            if x < width // 4 and y < height // 4 and x > 1 and y > 1:
                row.append((255, 230, 0))
            elif diagonal in (y, y - 1, height - 1 - y, height - y):
                row.append((255, 255, 255))
            else:
                row.append((x * 255 // (width - 1), 40, y * 255 // (height - 1)))
        rows.append(row)
    return rows


def flat(rows, channels):
    """The bytes of rows of pixel tuples, `channels` of each tuple."""
    return bytes(value for row in rows for pixel in row for value in pixel[:channels])


def converted_png(path, folder):
    """kvfconvert's PNG of the file, read by Pillow's PNG reader; None when
    no kvfconvert is built."""
    if not KVFCONVERT:
        return None
    out = pathlib.Path(folder) / (pathlib.Path(path).stem + ".png")
    subprocess.run([KVFCONVERT, "-o", str(out), str(path)], check=True,
                   stdout=subprocess.DEVNULL)
    png = Image.open(out, formats=["PNG"])
    png.load()
    return png


def close_while_busy(opened, work, close):
    """Runs work(reader) in a thread and close(reader) once the work holds
    the reader (tried again when the work ended before): whether close()
    waited for it.  `opened()` gives a new reader for each try."""
    import threading

    for attempt in range(20):
        reader = opened()
        working = threading.Thread(target=work, args=(reader,))
        working.start()
        while working.is_alive() and reader._lock.acquire(blocking=False):
            reader._lock.release()
        held = working.is_alive()
        close(reader)
        working.join()
        assert reader.closed
        if held:
            return True
    return False


@pytest.fixture
def write(tmp_path):
    """Writes bytes into a file of the test's own folder; gives its path."""
    count = [0]

    def write_file(data, name=None):
        count[0] += 1
        path = tmp_path / (name or f"file{count[0]}.kvf")
        path.write_bytes(data)
        return path

    return write_file
