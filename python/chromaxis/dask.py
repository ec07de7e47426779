"""The counts of many pictures added up with Dask, on threads, processes or a cluster.

Each task counts a partition of the paths and adds them up, and the
partitions' sums are added in a tree, so only one (256, 256) array per
partition travels, never one per picture. A picture that fails is reported
with its message beside the sum, as ``chromaxis-map --sum`` reports it, and
the sum of the others is still made.
"""

import os

import numpy
from dask import delayed

import chromaxis

__all__ = ["counts"]

# What a picture that cannot be counted raises; anything else is a fault
# that stops the sum.
_FAILURES = (chromaxis.Error, OSError, MemoryError, OverflowError)


def _message(error):
    # OSError's str() puts "[Errno N]" in front of the reader's message.
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error)


def _add(total, more):
    """total + more, refused where a cell would pass 2^64 - 1."""
    added = total + more
    if (added < total).any():
        raise OverflowError("counts overflow 64 bits")
    return added


def _count_partition(paths, options):
    total = numpy.zeros((256, 256), numpy.uint64)
    failures = []
    for path in paths:
        try:
            total = _add(total, chromaxis.counts(path, **options))
        except _FAILURES as error:
            failures.append((path, _message(error)))
    return total, failures


def _combine(parts):
    total, failures = parts[0][0], list(parts[0][1])
    for counts, more in parts[1:]:
        total = _add(total, counts)
        failures.extend(more)
    return total, failures


def counts(paths, x="blue", y="green", *, matrix="bt601", alpha="count", max_pixels=chromaxis.DEFAULT_MAX_PIXELS,
           max_memory=chromaxis.DEFAULT_MAX_MEMORY, partition_size=16, split_every=8):
    """The counts of many pictures added up, as a Dask task graph.

    Equal to the counts ``chromaxis-map --sum OUTPUT --counts FILE.npy``
    writes for the same paths. Each partition of `partition_size` paths is
    counted by one task; the partitions' sums are added `split_every` at
    a time in a tree.

    Parameters
    ----------
    paths : iterable of str or os.PathLike
        Picture files (or counts files), read where the task runs: on a
        cluster, every worker must see them at these paths.
    x, y, matrix, alpha, max_pixels, max_memory
        As for `chromaxis.counts`.
    partition_size : int, optional
        Paths counted by one task.
    split_every : int, optional
        Partial sums added by one task of the tree, 2 or more.

    Returns
    -------
    dask.delayed.Delayed
        Computes to ``(counts, failures)``: the summed counts (uint64,
        shape (256, 256), ``[y][x]``) and, in the order of `paths`, a
        ``(path, message)`` pair for each picture that could not be
        counted and is left out of the sum.

    Raises
    ------
    OverflowError
        When computed: the sum passes 2^64 - 1 in some cell.

    Examples
    --------
    >>> import glob, chromaxis.dask
    >>> from dask.distributed import Client, LocalCluster
    >>> with LocalCluster(n_workers=2, threads_per_worker=1) as cluster, Client(cluster):  # doctest: +SKIP
    ...     total, failures = chromaxis.dask.counts(glob.glob("shoot/*.jpg")).compute()
    """
    if isinstance(partition_size, bool) or not isinstance(partition_size, int) or partition_size < 1:
        raise ValueError(f"partition_size wants a whole number, 1 or more, not {partition_size!r}")
    if isinstance(split_every, bool) or not isinstance(split_every, int) or split_every < 2:
        raise ValueError(f"split_every wants a whole number, 2 or more, not {split_every!r}")
    # Names as str: bytes would be taken for a picture's bytes.
    paths = [os.fsdecode(os.fspath(path)) for path in paths]
    options = dict(x=x, y=y, matrix=matrix, alpha=alpha, max_pixels=max_pixels, max_memory=max_memory)
    # Arguments checked here, at once, rather than in every task.
    chromaxis.counts(numpy.zeros((0, 0, 3), numpy.uint8), x, y, matrix=matrix, alpha=alpha)
    count = delayed(_count_partition, pure=True)
    combine = delayed(_combine, pure=True)
    level = [count(paths[i:i + partition_size], options) for i in range(0, len(paths), partition_size)]
    if not level:
        return delayed((numpy.zeros((256, 256), numpy.uint64), []))
    while len(level) > 1:
        level = [combine(level[i:i + split_every]) for i in range(0, len(level), split_every)]
    return level[0]
