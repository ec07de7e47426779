#!/usr/bin/env python3
"""Draws the program's icon, MAINICON: a 32 x 32 picture of 256 colours or
fewer, showing a small distribution map (a dark square with colour clouds
lit along its diagonal), and writes it as XPM text to app/MAINICON.xpm.

The same drawing, at 16, 32, 48, 64, 128 and 256 pixels, goes to the desktop
icons as PNG files: data/icons/hicolor/NxN/apps/APP_ID.png."""
import math
import pathlib
import struct
import sys
import zlib

SIZE = 32
DESKTOP_SIZES = (16, 32, 48, 64, 128, 256)
ROOT = pathlib.Path(__file__).resolve().parent.parent


def pixel(x, y):
    """The colour at (x, y) in units of the 32-pixel icon; whole numbers give
    MAINICON's own pixels, fractions the finer grid of a larger icon."""
    band_x = min(SIZE - 1, max(0, math.floor(x + 0.5)))
    band_y = min(SIZE - 1, max(0, math.floor(y + 0.5)))
    # A light frame around a black map, like the view around a map.
    if band_x in (0, SIZE - 1) or band_y in (0, SIZE - 1):
        return (0xC0, 0xC0, 0xC0)
    if band_x in (1, SIZE - 2) or band_y in (1, SIZE - 2):
        return (0x40, 0x40, 0x40)
    r = g = b = 0
    # Three clouds of counts: red along the diagonal, green and blue beside it.
    for (cx, cy, spread, channel) in ((16, 16, 9.0, 0), (10, 20, 4.5, 1), (22, 9, 4.0, 2)):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if channel == 0:
            d = ((x - y) ** 2) * 3 + ((x + y - 32) ** 2) / 6
        level = int(255 * math.exp(-d / (2 * spread)))
        level = level // 16 * 16  # a few steps of brightness keep the palette small
        if channel == 0:
            r = max(r, level)
        elif channel == 1:
            g = max(g, level)
        else:
            b = max(b, level)
    return (r, g, b)


def write_xpm():
    pixels = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    colours = sorted({p for row in pixels for p in row})
    assert len(colours) <= 256, len(colours)
    chars = [chr(c) for c in range(35, 127) if chr(c) not in '\\"']
    codes = {}
    for i, colour in enumerate(colours):
        codes[colour] = chars[i // len(chars)] + chars[i % len(chars)]
    lines = ['/* XPM */', 'static const char *MAINICON[] = {', f'"{SIZE} {SIZE} {len(colours)} 2",']
    for colour, code in codes.items():
        lines.append('"%s c #%02X%02X%02X",' % ((code,) + colour))
    for y, row in enumerate(pixels):
        tail = ',' if y < SIZE - 1 else ''
        lines.append('"' + ''.join(codes[p] for p in row) + '"' + tail)
    lines.append('};')
    (ROOT / 'app' / 'MAINICON.xpm').write_text('\n'.join(lines) + '\n')


def scaled(size):
    """Rows of the icon at size pixels. Smaller than MAINICON, each pixel
    averages the icon's pixels it covers; larger, each samples the drawing
    at its centre, so 32 gives MAINICON exactly."""
    step = SIZE / size
    if size < SIZE:
        n = SIZE // size
        rows = []
        for j in range(size):
            row = []
            for i in range(size):
                samples = [pixel(i * n + a, j * n + b) for a in range(n) for b in range(n)]
                row.append(tuple(sum(s[c] for s in samples) // len(samples) for c in range(3)))
            rows.append(row)
        return rows
    return [[pixel((i + 0.5) * step - 0.5, (j + 0.5) * step - 0.5) for i in range(size)] for j in range(size)]


def png(rows):
    """An 8-bit RGB PNG with no ancillary chunks, so the bytes depend only on the pixels."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in rows)
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def write_desktop_icons(app_id):
    for size in DESKTOP_SIZES:
        folder = ROOT / 'data' / 'icons' / 'hicolor' / f'{size}x{size}' / 'apps'
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f'{app_id}.png').write_bytes(png(scaled(size)))


def main():
    write_xpm()
    write_desktop_icons(sys.argv[1] if len(sys.argv) > 1 else 'io.github.chromaxis.Chromaxis')


if __name__ == '__main__':
    main()
