#!/usr/bin/env python3
"""Writes the seed files in fuzz-seeds-pnm/: small binary PGM, PPM and PAM
files by hand, one for each way the reader lays out samples, and one cut
short."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz-seeds-pnm")


def samples(count, maxval):
    """A spread of samples within maxval: one byte each below 256, two from 256."""
    out = bytearray()
    for i in range(count):
        v = (i * 97 + 13) % (maxval + 1)
        out += v.to_bytes(2, "big") if maxval > 255 else bytes([v])
    return bytes(out)


SEEDS = {
    "grey.pgm": b"P5\n# a comment\n6 4\n255\n" + samples(24, 255),
    "rgb15.ppm": b"P6 5 3 15 " + samples(45, 15),
    "rgb16.ppm": b"P6\n4 3\n65535\n" + samples(36, 65535),
    "rgba.pam": b"P7\nWIDTH 4\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + samples(48, 255),
    "grey-alpha16.pam": b"P7\n# two bytes a sample\nWIDTH 3\nHEIGHT 2\nDEPTH 2\nMAXVAL 1000\n"
    b"TUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + samples(12, 1000),
    "cut-short.ppm": b"P6\n5 3\n255\n" + samples(40, 255),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
