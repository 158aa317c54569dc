#!/usr/bin/python3
"""The Python binding's speed, each figure next to its baseline in the same
run:

- kvf.open(path).decode() of a 4096 x 4096 24-bit file (into RGBA), against
  the C decoder alone doing the same through the C interface (decode_loop);
  goal 1.2x.
- kvf.open(path) and its header, over 10,000 small extended files in one
  Python process, against one whole run of kvfinfo --json -r over the same
  files; goal 3x.

    KVF_LIBRARY=build/format/libkvf.so.2 PYTHONPATH=python \\
        /usr/bin/python3 bench/python_bench.py build/bench/decode_loop build/kvfinfo

Prints one line a figure; with --csv FILE also writes them in the form
scripts/bench reads.  Rounds alternate the subject and its baseline so both
see the same machine; each figure is the median of its rounds.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import kvf  # noqa: E402
from paired_figures import compare, process_seconds, report  # noqa: E402
from kvf_files import extended_with_metadata, header  # noqa: E402

SIDE = 4096
FILE_COUNT = 10000
PER_FOLDER = 1000


def large_file(folder):
    """A 4096 x 4096 24-bit bottom-up uncompressed file of a gradient."""
    path = folder / "large.kvf"
    row = bytes(i * 255 // (SIDE * 3 - 1) for i in range(SIDE * 3))
    with open(path, "wb") as out:
        out.write(header(2, SIDE, SIDE, 24))
        for _ in range(SIDE):
            out.write(row)
    return path


def small_files(folder):
    """10,000 small extended files in folders of 1,000, each a hard link to
    the first of its folder."""
    data = extended_with_metadata(author_name=b"bench", software_id=b"python_bench")
    paths = []
    for f in range(FILE_COUNT // PER_FOLDER):
        sub = folder / f"d{f:03}"
        sub.mkdir(parents=True)
        first = sub / "f000000.kvf"
        first.write_bytes(data)
        paths.append(first)
        for i in range(1, PER_FOLDER):
            link = sub / f"f{i:06}.kvf"
            os.link(first, link)
            paths.append(link)
    return [str(p) for p in paths]


def decode_once(path):
    start = time.perf_counter()
    with kvf.open(path) as reader:
        image = reader.decode()
    del image
    return time.perf_counter() - start


def headers_once(paths):
    start = time.perf_counter()
    for path in paths:
        with kvf.open(path) as reader:
            reader.header
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("decode_loop", help="the C decoder's loop (build/bench/decode_loop)")
    parser.add_argument("kvfinfo", help="the kvfinfo program (build/kvfinfo)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--csv", help="also write the figures here for scripts/bench")
    arguments = parser.parse_args()

    folder = pathlib.Path(tempfile.mkdtemp(prefix="kvf-python-bench-"))
    try:
        large = large_file(folder)
        paths = small_files(folder / "small")
        decode_once(large)  # the file into the page cache, the binding warmed up

        def c_decodes():
            out = subprocess.run([arguments.decode_loop, str(large), "3"], check=True,
                                 capture_output=True, text=True).stdout
            return [float(line) for line in out.split()]

        decode = compare(arguments.rounds, lambda: [decode_once(large) for _ in range(3)],
                         c_decodes)
        headers = compare(arguments.rounds, lambda: [headers_once(paths)],
                          lambda: [process_seconds([arguments.kvfinfo, "--json", "-r",
                                                    str(folder / "small")])])
    finally:
        shutil.rmtree(folder)

    report([
        ("python/decode_4096x4096_24bit_rgba", decode, 1.2),
        ("python/open_and_header_10000_files", headers, 3.0),
    ], arguments.rounds, arguments.csv)


if __name__ == "__main__":
    main()
