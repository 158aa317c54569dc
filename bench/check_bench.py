#!/usr/bin/python3
"""kvfinfo --check -r with the image data walked, each figure next to its
baseline in the same run:

- over 10,000 small files (64 x 48, half run-length, half uncompressed),
  against --check --quick over the same files; goal 1.3x;
- over 100 run-length files of 4096 x 4096 at 24 bits (about 24 MB each,
  in the page cache) on one thread, against reading the same bytes once
  (cat); goal 1.2x.  --quick over them is printed for reference.

    /usr/bin/python3 bench/check_bench.py build/kvfinfo

Prints one line a figure; with --csv FILE also writes them in the form
scripts/bench reads.  Rounds alternate the subject and its baseline; each
figure is the median of its rounds.  The large files need 2.4 GB in TMPDIR.
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from paired_figures import compare, process_seconds, report  # noqa: E402

SIDE = 4096
LARGE_FILES = 100
SMALL_FILES = 10000
PER_FOLDER = 1000


def header(image_type, width, height, depth, descriptor=0x20):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, width, height, depth,
                       descriptor)


def packet_row(seed, width):
    """One row of run-length packets at 24 bits: runs and raw packets of
    1 to 128 pixels, half and half."""
    chance = random.Random(seed)
    out = bytearray()
    left = width
    while left:
        count = min(left, chance.randint(1, 128))
        if chance.random() < 0.5:
            out += bytes([0x80 | (count - 1)]) + chance.randbytes(3)
        else:
            out += bytes([count - 1]) + chance.randbytes(3 * count)
        left -= count
    return bytes(out)


def large_files(folder):
    folder.mkdir()
    rows = [packet_row(seed, SIDE) for seed in range(64)]
    for f in range(LARGE_FILES):
        with open(folder / f"large{f:03}.kvf", "wb") as out:
            out.write(header(10, SIDE, SIDE, 24))
            for y in range(SIDE):
                out.write(rows[(y * 7 + f) % 64])
    return sorted(str(p) for p in folder.iterdir())


def small_files(folder):
    """Each a hard link to the first of its kind in its folder."""
    run_length = header(10, 64, 48, 24) + b"".join(packet_row(y, 64) for y in range(48))
    uncompressed = header(2, 64, 48, 24) + bytes(64 * 48 * 3)
    for f in range(SMALL_FILES // PER_FOLDER):
        sub = folder / f"d{f:03}"
        sub.mkdir(parents=True)
        for i, data in enumerate((run_length, uncompressed)):
            (sub / f"f{i:06}.kvf").write_bytes(data)
        for i in range(2, PER_FOLDER):
            os.link(sub / f"f{i % 2:06}.kvf", sub / f"f{i:06}.kvf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kvfinfo", help="the kvfinfo program (build/kvfinfo)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--csv", help="also write the figures here for scripts/bench")
    arguments = parser.parse_args()
    kvfinfo = arguments.kvfinfo

    folder = pathlib.Path(tempfile.mkdtemp(prefix="kvf-check-bench-"))
    try:
        small = folder / "small"
        small_files(small)
        large = large_files(folder / "large")
        process_seconds(["cat", *large])  # into the page cache
        small_check = compare(
            arguments.rounds, lambda: [process_seconds([kvfinfo, "--check", "-r", str(small)])],
            lambda: [process_seconds([kvfinfo, "--check", "--quick", "-r", str(small)])])
        large_check = compare(
            arguments.rounds, lambda: [process_seconds([kvfinfo, "--check", "-j", "1", *large])],
            lambda: [process_seconds(["cat", *large])])
        quick = statistics.median(
            process_seconds([kvfinfo, "--check", "--quick", "-j", "1", *large])
            for _ in range(arguments.rounds))
    finally:
        shutil.rmtree(folder)

    report([
        ("check/10000_small_files_against_quick", small_check, 1.3),
        ("check/100_rle_4096x4096_against_reading", large_check, 1.2),
    ], arguments.rounds, arguments.csv)
    print(f"{'check/100_rle_4096x4096_quick':44} {quick * 1e3:9.2f} ms")


if __name__ == "__main__":
    main()
