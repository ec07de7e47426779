#!/usr/bin/python3
"""How often each plane's value differs from OpenCV's cvtColor on 8-bit
pictures, and by how much, over every 24-bit colour once.

Usage: scripts/compare-opencv.py PATH/TO/PlaneValuesDump
(built with the benchmarks: cmake -DCHROMAXIS_BENCH=ON). Needs python3-numpy
and python3-opencv, which the project does not install for itself.
"""
import subprocess
import sys

import cv2
import numpy as np


def ours(dump, plane, matrix="bt601"):
    out = subprocess.run([dump, plane, matrix], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.uint8)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    dump = sys.argv[1]
    # Every colour once, in the dump's order: red, then green, then blue.
    index = np.arange(1 << 24, dtype=np.uint32)
    bgr = np.stack([index & 255, (index >> 8) & 255, index >> 16], axis=1).astype(np.uint8)
    picture = bgr.reshape(4096, 4096, 3)
    theirs = {}
    ycrcb = cv2.cvtColor(picture, cv2.COLOR_BGR2YCrCb).reshape(-1, 3)
    theirs.update({"luma": ycrcb[:, 0], "cr": ycrcb[:, 1], "cb": ycrcb[:, 2]})
    hsv = cv2.cvtColor(picture, cv2.COLOR_BGR2HSV_FULL).reshape(-1, 3)
    theirs.update({"hue": hsv[:, 0], "saturation": hsv[:, 1], "value": hsv[:, 2]})
    lab = cv2.cvtColor(picture, cv2.COLOR_BGR2Lab).reshape(-1, 3)
    theirs.update({"lab-l": lab[:, 0], "lab-a": lab[:, 1], "lab-b": lab[:, 2]})

    print(f"OpenCV {cv2.__version__}, every one of the {1 << 24:,} colours")
    print("| plane | differ | by 1 | by 2 | by 3 or more | largest |")
    print("|---|---|---|---|---|---|")
    for plane, values in theirs.items():
        difference = np.abs(ours(dump, plane).astype(np.int16) - values.astype(np.int16))
        if plane == "hue":  # a turn: 255 and 0 are neighbours
            difference = np.minimum(difference, 256 - difference)
        total = len(difference)
        differ = np.count_nonzero(difference)
        cells = [np.count_nonzero(difference == 1), np.count_nonzero(difference == 2), np.count_nonzero(difference >= 3)]
        share = lambda n: f"{n:,} ({100.0 * n / total:.2f} %)"
        print(f"| {plane} | {share(differ)} | " + " | ".join(share(n) for n in cells) + f" | {difference.max()} |")


if __name__ == "__main__":
    main()
