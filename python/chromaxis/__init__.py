"""Colour distribution maps of pictures, as Chromaxis and chromaxis-map make them.

A map counts a picture's pixels by two of their values: the cell at column
x, row y holds the number of pixels whose plane `x` is x and plane `y` is
y. Pictures are read by the same reader as ``chromaxis-map`` (BMP, PNG,
JPEG, WebP, TIFF and binary PGM, PPM and PAM, told apart by their
content), and the counts are the ones ``chromaxis-map --counts FILE.npy``
writes.

Functions
---------
counts
    The 256 x 256 counts of a picture: a path, encoded bytes or an array.
render
    The map of counts, byte for byte the one ``chromaxis-map`` writes.
load_counts
    Counts read back from a CSV or ``.npy`` file that ``--counts`` wrote.

The submodule ``chromaxis.dask`` adds up the counts of many pictures with Dask.
"""

import operator
import os
import warnings
from typing import NamedTuple, Optional

import numpy

from ._chromaxis import DamagedPicture, Error, NotSupported, OverBudget
from . import _chromaxis

__all__ = ["counts", "render", "load_counts", "Counts", "Error", "DamagedPicture", "NotSupported", "OverBudget",
           "DEFAULT_MAX_PIXELS", "DEFAULT_MAX_MEMORY"]

#: Pictures of more pixels than this are refused from their header (2^28).
DEFAULT_MAX_PIXELS = _chromaxis.DEFAULT_MAX_PIXELS
#: What reading one picture may hold beyond the rows it hands on (512 MiB).
DEFAULT_MAX_MEMORY = _chromaxis.DEFAULT_MAX_MEMORY

for _error in (Error, DamagedPicture, NotSupported, OverBudget):
    _error.__module__ = __name__


class Counts(NamedTuple):
    """Counts read back from a file, and the planes its CSV header names.

    Attributes
    ----------
    counts : numpy.ndarray
        uint64, shape (256, 256), indexed ``[y][x]``.
    x, y : str or None
        The planes of the columns and rows; None for a ``.npy`` file,
        which names none.
    matrix : str or None
        ``"bt601"`` or ``"bt709"`` where luma, cb or cr is one of the
        planes, otherwise None.
    """

    counts: numpy.ndarray
    x: Optional[str]
    y: Optional[str]
    matrix: Optional[str]


def _alpha(alpha):
    if alpha not in ("count", "skip"):
        raise ValueError(f"alpha wants count or skip, not {alpha!r}")
    return alpha == "skip"


def _whole(name, value):
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise ValueError(f"{name} wants a whole number, 0 or more, not {value!r}")
    return value


def _region(region, skip):
    """A region argument as four whole numbers, width and height at least 1; None stays None."""
    if region is None:
        return None
    try:
        parts = tuple(operator.index(v) for v in region)
    except TypeError:
        raise TypeError(f"region wants (x, y, width, height), four whole numbers, not {region!r}") from None
    if len(parts) != 4 or min(parts) < 0 or parts[2] < 1 or parts[3] < 1 or max(parts) >= 2 ** 31:
        raise ValueError(f"region wants (x, y, width, height) with width and height at least 1, not {region!r}")
    if skip:
        raise ValueError('a region counts every pixel in it, so alpha="skip" cannot go with it')
    return parts


def counts(source, x="blue", y="green", *, matrix="bt601", alpha="count", region=None, order="rgb",
           max_pixels=DEFAULT_MAX_PIXELS, max_memory=DEFAULT_MAX_MEMORY):
    """Count a picture's pixels into the 256 x 256 cells of its map.

    The counts are exactly those ``chromaxis-map --x X --y Y --counts
    FILE.npy`` writes for the same picture. The GIL is released while the
    picture is read and counted, so threads count pictures in parallel.

    Parameters
    ----------
    source : str, os.PathLike, bytes, bytearray, memoryview or numpy.ndarray
        A picture file's path; a picture file's bytes (BMP, PNG, JPEG,
        WebP, TIFF or binary PGM, PPM or PAM, told apart by their
        content), or a counts file's
        (CSV or ``.npy``, as ``--counts`` writes them) whose counts are
        returned as they are; or pixels, a uint8 array of shape (H, W, 3)
        or (H, W, 4) in any memory layout.
    x, y : str, optional
        The planes of the columns and rows: ``"blue"``, ``"green"`` or
        ``"red"`` (or ``"b"``, ``"g"``, ``"r"``, ``"0"``, ``"1"``,
        ``"2"``), or ``"luma"``, ``"cb"``, ``"cr"``, ``"hue"``,
        ``"saturation"``, ``"value"``, ``"lab-l"``, ``"lab-a"``,
        ``"lab-b"``, in any case. By default blue and green.
    matrix : {"bt601", "bt709"}, optional
        The weights of luma, cb and cr.
    alpha : {"count", "skip"}, optional
        ``"skip"`` leaves out the pixels whose alpha is 0: a picture's
        alpha as ``--alpha skip`` reads it, or an array's fourth channel.
    region : tuple of 4 int, optional
        ``(x, y, width, height)``: count only the pixels from column x,
        row y, width by height of them, as ``--region X,Y,W,H`` does (a
        file's picture as shown, turned as its Exif orientation asks, and
        read whole first). A region not wholly on the picture is a
        ValueError; it cannot go with ``alpha="skip"``.
    order : {"rgb", "bgr"}, optional
        The order of an array's channels: ``"rgb"`` as most libraries give
        them, ``"bgr"`` as OpenCV does. A fourth channel is alpha.
    max_pixels : int, optional
        Pictures of more pixels are refused before their pixels are read;
        0 lifts the limit. Arrays are not bounded by it.
    max_memory : int or str, optional
        What reading the picture may hold beyond the rows it hands on, in
        bytes or as ``"512M"``, ``"2G"``; 0 lifts it. Each call has its own.

    Returns
    -------
    numpy.ndarray
        uint64, shape (256, 256), indexed ``[y][x]``.

    Raises
    ------
    DamagedPicture
        The bytes break their format's rules or end too soon.
    NotSupported
        A format, or a kind of picture, that is not read; or counts of
        other planes than `x` and `y`.
    OverBudget
        The picture passes `max_pixels`, or reading it needs more than
        `max_memory`.
    OSError
        The file cannot be opened or read (FileNotFoundError, ...).

    See Also
    --------
    render : the map of the counts.
    chromaxis.dask.counts : the counts of many pictures added up.

    Examples
    --------
    >>> import numpy as np, chromaxis
    >>> pixels = np.zeros((2, 3, 3), np.uint8)
    >>> pixels[0, 0] = (255, 128, 0)          # red 255, green 128, blue 0
    >>> c = chromaxis.counts(pixels)           # x blue, y green
    >>> int(c[128, 0]), int(c[0, 0])
    (1, 5)
    """
    skip = _alpha(alpha)
    if order not in ("rgb", "bgr"):
        raise ValueError(f"order wants rgb or bgr, not {order!r}")
    region = _region(region, skip)
    max_pixels = _whole("max_pixels", max_pixels)
    if isinstance(max_memory, str):
        max_memory = _chromaxis.memory_size(max_memory)
    max_memory = _whole("max_memory", max_memory)
    if isinstance(source, numpy.ndarray):
        if source.dtype != numpy.uint8 or source.ndim != 3 or source.shape[2] not in (3, 4):
            raise ValueError(f"an array of pixels must be uint8 of shape (H, W, 3) or (H, W, 4), "
                             f"not {source.dtype} of shape {source.shape}")
        if region is not None:
            left, top, width, height = region
            if left + width > source.shape[1] or top + height > source.shape[0]:
                raise ValueError(f"region {left},{top},{width},{height} is not within an array of "
                                 f"{source.shape[1]} x {source.shape[0]} pixels")
            source = source[top:top + height, left:left + width]
        return _chromaxis.count_array(source, x, y, matrix, skip, order == "rgb")
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _chromaxis.count_bytes(source, x, y, matrix, skip, max_pixels, max_memory, region)
    if isinstance(source, (str, os.PathLike)):
        return _chromaxis.count_path(os.fsencode(source), x, y, matrix, skip, max_pixels, max_memory, region)
    raise TypeError(f"source wants a path, bytes or a numpy array, not {type(source).__name__}")


def render(counts, z="red", scale="clip", graticule=False, x="blue", y="green", *, matrix="bt601"):
    """Draw the map of counts, as ``chromaxis-map`` writes it.

    Every byte is 0 but channel `z` of each cell, which holds its count on
    the scale: byte for byte the map ``chromaxis-map --z Z --scale S``
    writes for the same counts.

    Parameters
    ----------
    counts : array_like
        Whole numbers of 0 or more, shape (256, 256), indexed ``[y][x]``,
        as `counts` returns them.
    z : {"red", "green", "blue"}, optional
        The channel that holds the count (also ``"r"``, ``"g"``, ``"b"``,
        ``"2"``, ``"1"``, ``"0"``, in any case).
    scale : {"clip", "peak", "sqrt", "log"}, optional
        How a count n becomes a byte, M the largest count: ``clip``
        min(n, 255), ``peak`` 255 n / M, ``sqrt`` 255 sqrt(n / M),
        ``log`` 255 ln(1 + n) / ln(1 + M); rounded half up, and every
        n of 1 or more gives at least 1.
    graticule : bool, optional
        Mark landmarks on a map of cb against cr, or of hue against
        saturation, in the two channels other than `z`. On other planes
        nothing is drawn and a warning says so.
    x, y : str, optional
        The planes the counts were made of; they place the graticule.
    matrix : {"bt601", "bt709"}, optional
        The matrix of cb and cr, which places the colour bars' boxes.

    Returns
    -------
    numpy.ndarray
        uint8, shape (256, 256, 3): rows from the top, each pixel red,
        green, blue.

    Raises
    ------
    OverflowError
        The counts add up past 2^64 - 1.

    Examples
    --------
    >>> import numpy as np, chromaxis
    >>> c = np.zeros((256, 256), np.uint64)
    >>> c[37, 120] = 300
    >>> chromaxis.render(c)[37, 120].tolist()
    [255, 0, 0]
    """
    cells = numpy.asarray(counts)
    if cells.shape != (256, 256) or cells.dtype.kind not in "ui":
        raise ValueError(f"counts must be whole numbers of shape (256, 256), not {cells.dtype} of shape {cells.shape}")
    if cells.dtype.kind == "i" and (cells < 0).any():
        raise ValueError("counts cannot be negative")
    if graticule and not _chromaxis.has_graticule(x, y, matrix):
        warnings.warn("graticule is drawn only on cb/cr and hue/saturation maps", stacklevel=2)
    cells = numpy.ascontiguousarray(cells, dtype=numpy.uint64)
    return _chromaxis.render(cells, z, scale, bool(graticule), x, y, matrix)


def load_counts(path):
    """Read counts back from a file that ``--counts`` wrote.

    Parameters
    ----------
    path : str or os.PathLike
        A counts CSV (a header naming the planes, then ``x,y,count``
        lines) or a NumPy ``.npy`` array (uint64, 256 x 256), told apart
        by content.

    Returns
    -------
    Counts
        The named tuple ``(counts, x, y, matrix)``: the counts (uint64,
        shape (256, 256), ``[y][x]``) and the planes and matrix the CSV
        header names (None for a ``.npy`` file).

    Raises
    ------
    DamagedPicture
        The file is not a whole, well formed counts file.
    OSError
        The file cannot be opened or read.

    Examples
    --------
    >>> c, x, y, matrix = chromaxis.load_counts("counts.csv")  # doctest: +SKIP
    """
    return Counts(*_chromaxis.load_counts(os.fsencode(path)))
