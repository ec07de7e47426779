#!/usr/bin/env python3
"""Writes the hand-made seed files in fuzz-seeds/: small BMP files, one for
each path through the reader. Files found by fuzzing are added beside them by
hand and listed in README.md. Every file there is a row of ReadBmpTest's
SeedsReadToTheirExpectedOutcome with what it reads to or why it fails."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz-seeds")


def info_header(width, height, bits, compression=0, image_size=0, clr_used=0, size=40, masks=(0, 0, 0, 0)):
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, 2835, 2835, clr_used, 0)
    if size > 40:
        head += struct.pack("<IIII", *masks)
    return head[:size] + bytes(max(0, size - len(head)))


def bmp(header, pixels, table=b"", masks=b"", off_bits=None):
    off = 14 + len(header) + len(masks) + len(table)
    body = header + masks + table + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, off if off_bits is None else off_bits) + body


def table(entries, size=4):
    return b"".join(bytes(e[:size]) for e in entries)


FOUR = [(0, 0, 0, 0), (0, 0, 255, 0), (0, 255, 0, 0), (255, 0, 0, 0)]

SEEDS = {
    "rgb24-bottom-up.bmp": bmp(info_header(3, 2, 24), bytes(range(1, 25))),
    "rgb24-top-down.bmp": bmp(info_header(3, -2, 24), bytes(range(1, 25))),
    "rgb24-short-data.bmp": bmp(info_header(4, 4, 24), bytes(range(30))),
    "core-pal8.bmp": bmp(struct.pack("<IHHHH", 12, 2, 2, 1, 8), bytes([1, 2, 0, 0, 3, 0, 0, 0]),
                         table(FOUR + [(9, 9, 9)] * 252, 3)),
    "pal1.bmp": bmp(info_header(9, 2, 1), bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0]), table(FOUR[:2])),
    "pal2.bmp": bmp(info_header(5, 1, 2), bytes([0x1B, 0x80, 0, 0]), table(FOUR)),
    "pal4-clrused.bmp": bmp(info_header(3, 1, 4, clr_used=3), bytes([0x21, 0x30, 0, 0]), table(FOUR[:3])),
    "pal8-gap.bmp": bmp(info_header(2, 1, 8, clr_used=4), bytes([3, 1, 0, 0]), table(FOUR) + bytes(6),
                        off_bits=14 + 40 + 16 + 6),
    "rle8.bmp": bmp(info_header(4, 3, 8, compression=1, image_size=20, clr_used=4),
                    bytes([6, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1]), table(FOUR)),
    "rle4.bmp": bmp(info_header(6, 2, 4, compression=2, image_size=16, clr_used=4),
                    bytes([5, 0x12, 0, 0, 0, 5, 0x12, 0x31, 0x20, 0, 1, 0x33, 0, 0, 0, 1]), table(FOUR)),
    "rgb16-555.bmp": bmp(info_header(3, 1, 16), bytes([0x00, 0x7C, 0xE0, 0x03, 0x10, 0x00, 0, 0])),
    "rgb16-565-bitfields.bmp": bmp(info_header(2, 2, 16, compression=3), bytes([0x20, 0, 0xFF, 0xFF, 0, 0xF8, 0x1F, 0]),
                                   masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "rgb32-v5-alpha.bmp": bmp(info_header(2, 1, 32, compression=6, size=124,
                                          masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)), bytes(range(8))),
    "rgb32-10bit.bmp": bmp(info_header(1, 1, 32, compression=3), bytes([1, 4, 0xF0, 0x3F]),
                           masks=struct.pack("<III", 0x3FF00000, 0x000FFC00, 0x3FF)),
    "os2-64.bmp": bmp(info_header(2, 1, 24, size=64), bytes(8)),
    # 2^30 pixels, the most the reader takes, at 1 bit: a 128 MiB raster from
    # a few bytes, whose rows past the first the file lacks and leave zero.
    "gigapixel-1bit.bmp": bmp(info_header(32768, 32768, 1), bytes([0xC0, 0, 0, 0]), table(FOUR[:2])),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
