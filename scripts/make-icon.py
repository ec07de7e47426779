#!/usr/bin/env python3
"""Draws the program's icon, MAINICON: a 32 x 32 picture of 256 colours or
fewer, showing a small distribution map (a dark square with colour clouds
lit along its diagonal), and writes it as XPM text to app/MAINICON.xpm."""
import math
import pathlib

SIZE = 32


def pixel(x, y):
    # A light frame around a black map, like the view around a map.
    if x in (0, SIZE - 1) or y in (0, SIZE - 1):
        return (0xC0, 0xC0, 0xC0)
    if x in (1, SIZE - 2) or y in (1, SIZE - 2):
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


def main():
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
    out = pathlib.Path(__file__).resolve().parent.parent / 'app' / 'MAINICON.xpm'
    out.write_text('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
