"""chromaxis.counts, render and load_counts against the real chromaxis-map."""

import concurrent.futures
import pathlib
import warnings

import numpy
import pytest

import chromaxis
from conftest import SAMPLES, bmp_bytes, read_bmp24, tool_counts

PLANES = [
    ("blue", "green", "bt601"),
    ("red", "blue", "bt601"),
    ("cb", "cr", "bt709"),
    ("hue", "lab-a", "bt601"),
]

SOURCES = {
    "str": str,
    "pathlike": pathlib.Path,
    "bytes": lambda path: pathlib.Path(path).read_bytes(),
    "bytearray": lambda path: bytearray(pathlib.Path(path).read_bytes()),
    "memoryview": lambda path: memoryview(pathlib.Path(path).read_bytes()),
}


@pytest.mark.parametrize("x, y, matrix", PLANES)
@pytest.mark.parametrize("name", ["noise.bmp", "noise.png", "photo.jpg", "progressive.jpg", "rgba8.png",
                                  "lossless-alpha.webp", "rgb8-tiled.tif"])
def test_counts_of_a_file_are_the_tools(tool, pictures, tmp_path, name, x, y, matrix):
    expected = tool_counts(tool, pictures / name, tmp_path, "--x", x, "--y", y, "--matrix", matrix)
    for kind, make in SOURCES.items():
        got = chromaxis.counts(make(pictures / name), x, y, matrix=matrix)
        assert got.dtype == numpy.uint64 and got.shape == (256, 256), kind
        numpy.testing.assert_array_equal(got, expected, err_msg=f"{name} as {kind}")


@pytest.mark.parametrize("name, transparent", [("pal4-trns.png", True), ("lossless-alpha.webp", False),
                                               ("rgba8.png", False)])
def test_alpha_skip_is_the_tools(tool, pictures, tmp_path, name, transparent):
    expected = tool_counts(tool, pictures / name, tmp_path, "--alpha", "skip")
    numpy.testing.assert_array_equal(chromaxis.counts(pictures / name, alpha="skip"), expected)
    assert (chromaxis.counts(pictures / name).sum() > expected.sum()) == transparent


def test_counts_file_as_a_source_is_added_as_it_is(tool, pictures, tmp_path):
    expected = tool_counts(tool, pictures / "photo.jpg", tmp_path, "--x", "cb", "--y", "cr")
    tool("--x", "cb", "--y", "cr", "--counts", tmp_path / "c.csv", pictures / "photo.jpg", tmp_path / "m.bmp")
    numpy.testing.assert_array_equal(chromaxis.counts(tmp_path / "c.csv", "cb", "cr"), expected)
    numpy.testing.assert_array_equal(chromaxis.counts((tmp_path / "counts.npy").read_bytes()), expected)


def views(rgb):
    """The same pixels in layouts and channel orders an array may come in: (name, array, order)."""
    wide = numpy.zeros((rgb.shape[0], rgb.shape[1] * 2, 5), numpy.uint8)
    wide[:, ::2, 1:4] = rgb
    wide[:, :, 4] = 9
    rgba = numpy.dstack([rgb, numpy.full(rgb.shape[:2], 9, numpy.uint8)])
    return [
        ("rgb", rgb, "rgb"),
        ("bgr", numpy.ascontiguousarray(rgb[:, :, ::-1]), "bgr"),
        ("bgr view", rgb[:, :, ::-1], "bgr"),
        ("columns reversed", rgb[:, ::-1], "rgb"),
        ("fortran", numpy.asfortranarray(rgb), "rgb"),
        ("every other pixel of a wider array", wide[:, ::2, 1:4], "rgb"),
        ("rgba", rgba, "rgb"),
        ("bgra", numpy.ascontiguousarray(rgba[:, :, [2, 1, 0, 3]]), "bgr"),
        ("rgba of every other pixel", wide[:, ::2, 1:5], "rgb"),
    ]


@pytest.mark.parametrize("x, y, matrix", PLANES)
def test_array_counts_are_the_tools_of_the_same_pixels(tool, pictures, tmp_path, noise, x, y, matrix):
    expected = tool_counts(tool, pictures / "noise.bmp", tmp_path, "--x", x, "--y", y, "--matrix", matrix)
    for name, array, order in views(noise):
        for alpha in ("count", "skip"):
            got = chromaxis.counts(array, x, y, matrix=matrix, order=order, alpha=alpha)
            numpy.testing.assert_array_equal(got, expected, err_msg=f"{name}, alpha {alpha}")


def test_large_array_counted_in_bands_counts_every_pixel_once():
    # Over two megapixels, so every core takes a band of rows.
    rgb = numpy.random.default_rng(3).integers(0, 256, (1100, 2000, 3), numpy.uint8)
    cells = rgb[:, :, 1].astype(numpy.int64) * 256 + rgb[:, :, 2]  # [green][blue]
    expected = numpy.bincount(cells.ravel(), minlength=256 * 256).reshape(256, 256)
    for name, array, order in [("packed", rgb, "rgb"), ("columns reversed", rgb[:, ::-1], "rgb"),
                               ("rows reversed", rgb[::-1], "rgb"), ("bgr view", rgb[:, :, ::-1], "bgr")]:
        numpy.testing.assert_array_equal(chromaxis.counts(array, order=order), expected, err_msg=name)


def test_array_alpha_skip_leaves_out_alpha_zero(noise):
    rgba = numpy.dstack([noise, numpy.where(noise[:, :, 0] < 100, 0, 200).astype(numpy.uint8)])
    kept = noise[rgba[:, :, 3] != 0]
    expected = numpy.zeros((256, 256), numpy.uint64)
    numpy.add.at(expected, (kept[:, 1], kept[:, 2]), 1)  # [green][blue]
    numpy.testing.assert_array_equal(chromaxis.counts(rgba, alpha="skip"), expected)
    numpy.testing.assert_array_equal(chromaxis.counts(rgba[:, :, :3], alpha="skip"), chromaxis.counts(rgba))


@pytest.mark.parametrize("array", [numpy.zeros((0, 5, 3), numpy.uint8), numpy.zeros((4, 0, 4), numpy.uint8)])
def test_empty_array_counts_nothing(array):
    assert not chromaxis.counts(array).any()


@pytest.mark.parametrize("region", [(0, 0, 1, 1), (3, 5, 20, 9), (0, 0, 23, 37)])
def test_a_region_counts_what_the_tool_counts_of_it(tool, pictures, tmp_path, noise, region):
    text = ",".join(map(str, region))
    for name in ("noise.png", "photo.jpg"):
        expected = tool_counts(tool, pictures / name, tmp_path, "--x", "cb", "--y", "cr", "--region", text)
        for kind, make in SOURCES.items():
            got = chromaxis.counts(make(pictures / name), "cb", "cr", region=region)
            numpy.testing.assert_array_equal(got, expected, err_msg=f"{name} as {kind}")
    expected = tool_counts(tool, pictures / "noise.bmp", tmp_path, "--region", text)
    for name, array, order in views(noise):
        if name != "columns reversed":  # the same pixels, but not in the same places
            numpy.testing.assert_array_equal(chromaxis.counts(array, order=order, region=region), expected,
                                             err_msg=name)


@pytest.mark.parametrize("make", SOURCES.values(), ids=SOURCES.keys())
def test_a_region_off_the_picture_is_refused(pictures, make):
    with pytest.raises(ValueError, match="is not within"):
        chromaxis.counts(make(pictures / "noise.png"), region=(3, 30, 20, 8))  # rows 30-37 of 37


@pytest.mark.parametrize("source, kwargs, error", [
    (numpy.zeros((2, 2, 3), numpy.float32), {}, ValueError),
    (numpy.zeros((2, 2), numpy.uint8), {}, ValueError),
    (numpy.zeros((2, 2, 2), numpy.uint8), {}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"x": "purple"}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"matrix": "bt2020"}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"alpha": "ignore"}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"order": "grb"}, ValueError),
    (b"", {"max_memory": "lots"}, ValueError),
    (b"", {"max_pixels": -1}, ValueError),
    (12, {}, TypeError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"region": (1, 1, 2, 1)}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"region": (0, 2, 1, 1)}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"region": (0, 0, 0, 1)}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"region": (0, 0, 1)}, ValueError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"region": (0, 0, 1.5, 1)}, TypeError),
    (numpy.zeros((2, 2, 3), numpy.uint8), {"region": (0, 0, 1, 1), "alpha": "skip"}, ValueError),
])
def test_bad_arguments_are_refused(source, kwargs, error):
    with pytest.raises(error):
        chromaxis.counts(source, **kwargs)


def cut_bmp(noise):
    data = bmp_bytes(noise)
    return data[:len(data) - 100]


# (name, the file's bytes, the tool's options, the module's arguments, the exception)
FAILURES = [
    ("cut.jpg", lambda noise: SAMPLES["cut-short.jpg"].read_bytes(), [], {}, chromaxis.DamagedPicture),
    ("cut.bmp", cut_bmp, [], {}, chromaxis.DamagedPicture),
    ("empty.bmp", lambda noise: b"", [], {}, chromaxis.DamagedPicture),
    ("bad.npy", lambda noise: b"\x93NUMPY\x01\x00\x10\x00{'descr': '<u8'}", [], {}, chromaxis.DamagedPicture),
    ("anim.gif", lambda noise: b"GIF89a\x10\x00\x10\x00\x80\x00\x00" + bytes(40), [], {}, chromaxis.NotSupported),
    ("text.txt", lambda noise: b"hello\nworld\n", [], {}, chromaxis.NotSupported),
    ("rg.csv", lambda noise: b"red,green,count\n1,2,3\n", [], {}, chromaxis.NotSupported),
    ("big.bmp", bmp_bytes, ["--max-pixels", "100"], {"max_pixels": 100}, chromaxis.OverBudget),
    ("progressive.jpg", lambda noise: SAMPLES["progressive.jpg"].read_bytes(), ["--max-memory", "1K"],
     {"max_memory": "1K"}, chromaxis.OverBudget),
]


@pytest.mark.parametrize("name, make, options, kwargs, error", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_are_the_tools_by_family(tool, tmp_path, noise, name, make, options, kwargs, error):
    path = tmp_path / name
    path.write_bytes(make(noise))
    said = tool(*options, name, "map.bmp", cwd=tmp_path, check=False)
    assert said.returncode == 1
    message = said.stderr.decode().splitlines()[-1].removeprefix("chromaxis-map: ")
    with pytest.raises(error) as raised:
        chromaxis.counts(path, **kwargs)
    reason = message.removeprefix(name + ": ")
    assert message != reason
    assert str(raised.value) == f"{path}: {reason}"
    # Bytes have no name: the same reason without one.
    with pytest.raises(error) as raised:
        chromaxis.counts(path.read_bytes(), **kwargs)
    assert str(raised.value) == reason


def test_a_file_that_cannot_be_opened_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        chromaxis.counts(tmp_path / "none.png")
    assert raised.value.strerror == f"{tmp_path / 'none.png'}: cannot be opened: No such file or directory"
    with pytest.raises(IsADirectoryError):
        chromaxis.counts(tmp_path)


def test_threads_count_at_once_and_agree(pictures):
    names = ["photo.jpg", "noise.png", "progressive.jpg", "rgb8-tiled.tif"] * 4
    alone = {name: chromaxis.counts(pictures / name, "cb", "cr") for name in set(names)}
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda name: chromaxis.counts(pictures / name, "cb", "cr"), names))
    for name, got in zip(names, together):
        numpy.testing.assert_array_equal(got, alone[name], err_msg=name)


# (tool options, render arguments)
RENDERINGS = [
    ([], {}),
    (["--z", "green", "--scale", "log"], {"z": "green", "scale": "log"}),
    (["--z", "b", "--scale", "sqrt"], {"z": "b", "scale": "sqrt"}),
    (["--scale", "peak", "--x", "red", "--y", "blue"], {"scale": "peak", "x": "red", "y": "blue"}),
    (["--x", "cb", "--y", "cr", "--matrix", "bt709", "--graticule", "--scale", "log"],
     {"x": "cb", "y": "cr", "matrix": "bt709", "graticule": True, "scale": "log"}),
    (["--x", "saturation", "--y", "hue", "--z", "green", "--graticule"],
     {"x": "saturation", "y": "hue", "z": "green", "graticule": True}),
]


@pytest.mark.parametrize("options, kwargs", RENDERINGS)
def test_render_is_the_tools_map(tool, pictures, tmp_path, options, kwargs):
    tool(*options, "--counts", tmp_path / "c.npy", pictures / "photo.jpg", tmp_path / "map.bmp")
    expected = read_bmp24((tmp_path / "map.bmp").read_bytes())
    counts = numpy.load(tmp_path / "c.npy")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = chromaxis.render(counts, **kwargs)
    assert got.dtype == numpy.uint8 and got.shape == (256, 256, 3)
    numpy.testing.assert_array_equal(got, expected)


def test_render_warns_of_a_graticule_it_cannot_draw(pictures):
    counts = chromaxis.counts(pictures / "photo.jpg")
    with pytest.warns(UserWarning, match="graticule is drawn only on cb/cr and hue/saturation maps"):
        marked = chromaxis.render(counts, graticule=True)
    numpy.testing.assert_array_equal(marked, chromaxis.render(counts))


@pytest.mark.parametrize("counts, error", [
    (numpy.zeros((256, 255), numpy.uint64), ValueError),
    (numpy.zeros((256, 256), numpy.float64), ValueError),
    (numpy.full((256, 256), -1, numpy.int64), ValueError),
    (numpy.full((256, 256), 2 ** 63, numpy.uint64), OverflowError),
])
def test_render_refuses_what_are_not_counts(counts, error):
    with pytest.raises(error):
        chromaxis.render(counts)


@pytest.mark.parametrize("options, named", [
    ([], ("blue", "green", None)),
    (["--x", "cb", "--y", "cr", "--matrix", "bt709"], ("cb", "cr", "bt709")),
    (["--x", "luma", "--y", "hue"], ("luma", "hue", "bt601")),
])
def test_load_counts_reads_what_the_tool_wrote(tool, pictures, tmp_path, options, named):
    tool(*options, "--counts", tmp_path / "c.csv", pictures / "photo.jpg", tmp_path / "m.bmp")
    expected = tool_counts(tool, pictures / "photo.jpg", tmp_path, *options)
    loaded = chromaxis.load_counts(tmp_path / "c.csv")
    numpy.testing.assert_array_equal(loaded.counts, expected)
    assert (loaded.x, loaded.y, loaded.matrix) == named
    from_npy = chromaxis.load_counts(str(tmp_path / "counts.npy"))
    numpy.testing.assert_array_equal(from_npy.counts, expected)
    assert from_npy[1:] == (None, None, None)


def test_load_counts_reads_fortran_order(tmp_path):
    counts = numpy.arange(256 * 256, dtype=numpy.uint64).reshape(256, 256)
    numpy.save(tmp_path / "f.npy", numpy.asfortranarray(counts))
    numpy.testing.assert_array_equal(chromaxis.load_counts(tmp_path / "f.npy").counts, counts)


@pytest.mark.parametrize("text", [b"blue,green,count\n1,2,3\n1,2,4\n", b"blue,green,count\n300,2,3\n",
                                  b"\x93NUMPY\x01\x00\x10\x00{'descr': '<u8'}"])
def test_load_counts_refuses_a_damaged_file_as_the_tool_does(tool, tmp_path, text):
    (tmp_path / "c.csv").write_bytes(text)
    said = tool("c.csv", "m.bmp", cwd=tmp_path, check=False).stderr.decode().splitlines()[-1]
    with pytest.raises(chromaxis.DamagedPicture) as raised:
        chromaxis.load_counts(tmp_path / "c.csv")
    assert str(raised.value) == f"{tmp_path}/{said.removeprefix('chromaxis-map: ')}"
