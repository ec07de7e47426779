"""Pictures and the real chromaxis-map for the module's tests.

CTest runs these with PYTHONPATH at the built module and CHROMAXIS_MAP at
the built tool; every expected count, map and message is the tool's own.
"""

import os
import shutil
import subprocess
from pathlib import Path

import numpy
import pytest

SOURCE = Path(__file__).resolve().parents[2]
DATA = SOURCE / "tests" / "data"

# Real files of every format the reader takes, and a photo.
SAMPLES = {
    "photo.jpg": SOURCE / "docs" / "photo.jpg",
    "ycbcr420.jpg": DATA / "fuzz-seeds-jpeg" / "ycbcr420.jpg",
    "progressive.jpg": DATA / "fuzz-seeds-jpeg" / "ycbcr422-progressive.jpg",
    "cut-short.jpg": DATA / "fuzz-seeds-jpeg" / "cut-short.jpg",
    "rgba8.png": DATA / "fuzz-seeds-png" / "rgba8-sub.png",
    "pal4-trns.png": DATA / "fuzz-seeds-png" / "pal4-trns.png",
    "lossless-alpha.webp": DATA / "fuzz-seeds-webp" / "lossless-alpha.webp",
    "rgb8-tiled.tif": DATA / "fuzz-seeds-tiff" / "rgb8-tiled-bottom-right.tif",
}


def bmp_bytes(rgb):
    """A 24-bit bottom-up BMP file of an (H, W, 3) RGB array."""
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) // 4 * 4
    rows = numpy.zeros((height, stride), numpy.uint8)
    rows[:, :width * 3] = rgb[::-1, :, ::-1].reshape(height, width * 3)
    pixels = rows.tobytes()
    header = b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = b"".join(v.to_bytes(n, "little", signed=True) for v, n in
                    [(40, 4), (width, 4), (height, 4), (1, 2), (24, 2), (0, 4), (len(pixels), 4),
                     (2835, 4), (2835, 4), (0, 4), (0, 4)])
    return header + info + pixels


def read_bmp24(data):
    """The (H, W, 3) RGB pixels of a 24-bit bottom-up BMP file, as the tool writes maps."""
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) // 4 * 4
    rows = numpy.frombuffer(data, numpy.uint8, stride * height, offset).reshape(height, stride)
    return rows[::-1, :width * 3].reshape(height, width, 3)[:, :, ::-1]


@pytest.fixture(scope="session")
def tool():
    program = os.environ.get("CHROMAXIS_MAP")
    if not program:
        pytest.fail("CHROMAXIS_MAP names no chromaxis-map to compare with")

    def run(*args, cwd=None, check=True):
        done = subprocess.run([program, *map(str, args)], cwd=cwd, capture_output=True, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError(f"chromaxis-map {args} failed: {done.stderr.decode()}")
        return done

    return run


@pytest.fixture(scope="session")
def noise():
    """An odd-sized picture of seeded noise, every colour value in play."""
    return numpy.random.default_rng(7).integers(0, 256, (37, 23, 3), numpy.uint8)


@pytest.fixture(scope="session")
def pictures(tmp_path_factory, tool, noise):
    """A folder of good pictures in every format, and nothing else."""
    folder = tmp_path_factory.mktemp("pictures")
    (folder / "noise.bmp").write_bytes(bmp_bytes(noise))
    tool("--convert", folder / "noise.bmp", folder / "noise.png")
    for name, path in SAMPLES.items():
        if name != "cut-short.jpg":
            shutil.copy(path, folder / name)
    return folder


def tool_counts(tool, picture, tmp_path, *options):
    """What chromaxis-map --counts FILE.npy writes for the picture."""
    out = tmp_path / "counts.npy"
    tool(*options, "--counts", out, picture, tmp_path / "map.bmp")
    return numpy.load(out)
