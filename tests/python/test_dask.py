"""chromaxis.dask.counts against chromaxis-map --sum over the same folder."""

import shutil

import numpy
import pytest

import chromaxis.dask
from conftest import SAMPLES


@pytest.fixture(scope="module")
def folder(tmp_path_factory, pictures):
    """Good pictures and one damaged one last, so its report comes through the tree."""
    shoot = tmp_path_factory.mktemp("shoot")
    for picture in sorted(pictures.iterdir()):
        shutil.copy(picture, shoot / picture.name)
    shutil.copy(SAMPLES["cut-short.jpg"], shoot / "z-cut.jpg")
    return shoot


@pytest.fixture(scope="module")
def tool_sum(tool, folder, tmp_path_factory):
    """The tool's sum over the folder: its counts and its messages, by file."""
    out = tmp_path_factory.mktemp("sum")
    paths = sorted(folder.iterdir())
    said = tool("--jobs", "1", "--x", "cb", "--y", "cr", "--counts", out / "sum.npy", "--sum", out / "sum.bmp",
                *paths, check=False)
    assert said.returncode == 1
    lines = [line.removeprefix("chromaxis-map: ") for line in said.stderr.decode().splitlines()
             if line.startswith("chromaxis-map: ")]
    return paths, numpy.load(out / "sum.npy"), lines


def check(result, tool_sum):
    paths, expected, lines = tool_sum
    total, failures = result
    numpy.testing.assert_array_equal(total, expected)
    assert [f"{path}: {message.split(': ', 1)[1]}" for path, message in failures] == lines
    assert [path for path, _ in failures] == [str(p) for p in paths if p.name == "z-cut.jpg"]


@pytest.mark.parametrize("scheduler", ["threads", "processes", "sync"])
def test_sum_on_local_schedulers_is_the_tools(tool_sum, scheduler):
    paths = tool_sum[0]
    # Partitions of two added two at a time: a tree of several levels.
    task = chromaxis.dask.counts(paths, "cb", "cr", partition_size=2, split_every=2)
    check(task.compute(scheduler=scheduler, num_workers=2), tool_sum)


def test_sum_on_a_local_cluster_is_the_tools(tool_sum):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster, timeout="60s") as client:
        future = client.compute(chromaxis.dask.counts(tool_sum[0], "cb", "cr", partition_size=3))
        check(future.result(timeout=120), tool_sum)


def test_no_paths_sum_to_nothing():
    total, failures = chromaxis.dask.counts([]).compute()
    assert not total.any() and total.dtype == numpy.uint64 and failures == []


def test_a_sum_past_64_bits_is_refused(tmp_path):
    counts = numpy.zeros((256, 256), numpy.uint64)
    counts[3, 4] = 2 ** 63
    numpy.save(tmp_path / "a.npy", counts)
    shutil.copy(tmp_path / "a.npy", tmp_path / "b.npy")
    task = chromaxis.dask.counts([tmp_path / "a.npy", tmp_path / "b.npy"], partition_size=1)
    with pytest.raises(OverflowError, match="counts overflow 64 bits"):
        task.compute(scheduler="sync")


@pytest.mark.parametrize("kwargs", [{"partition_size": 0}, {"split_every": 1}, {"x": "purple"}])
def test_bad_arguments_are_refused_at_once(kwargs):
    with pytest.raises(ValueError):
        chromaxis.dask.counts(["a.jpg"], **kwargs)
