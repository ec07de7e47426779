#!/usr/bin/python3
"""The chromaxis module's speed as ratios against baselines timed in the same run.

Each comparison runs its two sides in turn, round after round, and gives the
median of the rounds' ratios (lower is faster than the baseline):

  counts/histogram2d  chromaxis.counts of a (6000, 4000, 3) array against
                      numpy.histogram2d of its blue and green   (goal <= 0.02)
  counts/calcHist     the same against cv2.calcHist on two channels, where
                      OpenCV is installed                        (goal <= 0.5)
  dask/tool           chromaxis.dask.counts of N JPEGs on a LocalCluster of
                      two single-threaded workers against
                      chromaxis-map --jobs 2 --sum               (goal <= 1.3)

Run it against an optimised build (no sanitizers):

  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
  cmake --build build/release --target _chromaxis chromaxis-map
  PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py --tool build/release/app/chromaxis-map
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy

import chromaxis
import chromaxis.dask


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def compare(name, goal, rounds, ours, baseline):
    """Runs both in turn `rounds` times; prints and returns the median ratio."""
    ratios, our_times, base_times = [], [], []
    for _ in range(rounds):
        ours_time, _ = timed(ours)
        base_time, _ = timed(baseline)
        ratios.append(ours_time / base_time)
        our_times.append(ours_time)
        base_times.append(base_time)
    ratio = statistics.median(ratios)
    print(f"{name:22} {ratio:7.3f}x  (ours {statistics.median(our_times) * 1000:8.1f} ms, "
          f"baseline {statistics.median(base_times) * 1000:8.1f} ms, goal <= {goal}x, "
          f"{'met' if ratio <= goal else 'MISSED'})", flush=True)
    return ratio


def array_benches(rounds):
    pixels = numpy.random.default_rng(1).integers(0, 256, (6000, 4000, 3), numpy.uint8)
    # Blue and green as OpenCV holds them: channels 0 and 1 of BGR pixels.
    expected = numpy.histogram2d(pixels[:, :, 1].ravel(), pixels[:, :, 0].ravel(), bins=256,
                                 range=[[0, 256], [0, 256]])[0]
    got = chromaxis.counts(pixels, order="bgr")
    assert (got == expected).all(), "counts differ from numpy.histogram2d"
    compare("counts/histogram2d", 0.02, rounds,
            lambda: chromaxis.counts(pixels, order="bgr"),
            lambda: numpy.histogram2d(pixels[:, :, 1].ravel(), pixels[:, :, 0].ravel(), bins=256,
                                      range=[[0, 256], [0, 256]]))
    try:
        import cv2
    except ImportError:
        print("counts/calcHist       skipped: OpenCV (python3-opencv) is not installed")
        return
    hist = cv2.calcHist([pixels], [1, 0], None, [256, 256], [0, 256, 0, 256])
    assert (got == hist).all(), "counts differ from cv2.calcHist"
    compare("counts/calcHist", 0.5, rounds,
            lambda: chromaxis.counts(pixels, order="bgr"),
            lambda: cv2.calcHist([pixels], [1, 0], None, [256, 256], [0, 256, 0, 256]))


def make_jpegs(folder, count, width, height):
    """Photo-like JPEGs: smooth colour fields with noise, each different."""
    try:
        import cv2
    except ImportError:
        cv2 = None
    rng = numpy.random.default_rng(2)
    paths = []
    yy, xx = numpy.mgrid[0:height, 0:width].astype(numpy.float32)
    for i in range(count):
        path = Path(folder) / f"photo{i:03}.jpg"
        if cv2 is not None:
            a, b, c = rng.uniform(0.002, 0.02, 3)
            picture = numpy.dstack([128 + 100 * numpy.sin(a * xx + i), 128 + 100 * numpy.sin(b * yy),
                                    128 + 100 * numpy.sin(c * (xx + yy))])
            picture += rng.normal(0, 12, picture.shape)
            ok, data = cv2.imencode(".jpg", numpy.clip(picture, 0, 255).astype(numpy.uint8),
                                    [cv2.IMWRITE_JPEG_QUALITY, 90])
            assert ok
            path.write_bytes(data.tobytes())
        else:
            path.write_bytes((Path(__file__).resolve().parents[1] / "docs" / "photo.jpg").read_bytes())
        paths.append(str(path))
    return paths


def dask_bench(tool, rounds, count, width, height):
    from dask.distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as folder:
        paths = make_jpegs(folder, count, width, height)
        npy = Path(folder) / "sum.npy"
        command = [tool, "--jobs", "2", "--counts", str(npy), "--sum", "/dev/null", *paths]

        def run_tool():
            subprocess.run(command, check=True, stderr=subprocess.DEVNULL)

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
            def run_dask():
                return client.compute(chromaxis.dask.counts(paths, partition_size=max(1, count // 8))).result()

            run_tool()
            total, failures = run_dask()  # also warms the workers' imports
            assert not failures and (total == numpy.load(npy)).all(), "the Dask sum differs from the tool's"
            compare(f"dask/tool ({count} JPEGs)", 1.3, rounds, run_dask, run_tool)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=os.environ.get("CHROMAXIS_MAP", "build/release/app/chromaxis-map"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jpegs", type=int, default=32, help="pictures in the Dask sum")
    parser.add_argument("--jpeg-size", default="2000x1500", help="WIDTHxHEIGHT of each")
    args = parser.parse_args()
    width, height = map(int, args.jpeg_size.split("x"))
    print(f"chromaxis from {Path(chromaxis.__file__).parent}, {os.cpu_count()} cores", flush=True)
    array_benches(args.rounds)
    dask_bench(args.tool, args.rounds, args.jpegs, width, height)
    return 0


if __name__ == "__main__":
    sys.exit(main())
