#!/usr/bin/env python3
"""Writes the hand-made seed files for the PNG and JPEG fuzz targets into
fuzz-seeds-png/ and fuzz-seeds-jpeg/: small files, one for each path through
the readers, built byte by byte here (zlib from Python's standard library;
the JPEG files carry DC-only blocks with fixed Huffman tables). Run it from
this folder; files found by fuzzing are added beside them by hand and listed
in README.md."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- PNG ----

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    if depth >= 8:
        return b"".join(s.to_bytes(depth // 8, "big") for s in samples)
    out, byte, used = bytearray(), 0, 0
    for s in samples:
        byte |= s << (8 - depth - used)
        used += depth
        if used == 8:
            out.append(byte)
            byte, used = 0, 0
    if used:
        out.append(byte)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, colour, depth, interlaced=False, palette=None, filt=0, trns=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    top = (1 << depth) - 1

    def sample(x, y, c):
        return (x * 5 + y * 3 + c * 7 + (x * y) % 3) % (top + 1) if depth < 16 else (x * 4099 + y * 257 + c * 9000) % 65536

    def scanline(points):
        return bytes([filt]) + pack_row([sample(x, y, c) for x, y in points for c in range(channels)], depth)

    raw = b""
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            points = [(x, y) for x in range(x0, width, dx)]
            if points:
                raw += scanline(points)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, int(interlaced)))
    if palette:
        out += chunk(b"PLTE", bytes(palette))
    if trns:
        out += chunk(b"tRNS", bytes(trns))
    return out + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


PAL = [v for i in range(6) for v in (i * 40, 255 - i * 40, (i * 97) % 256)]

PNG_SEEDS = {
    "grey1.png": png(9, 3, 0, 1),
    "grey2-interlaced.png": png(11, 9, 0, 2, True),
    "grey4.png": png(5, 2, 0, 4),
    "grey8-paeth.png": png(6, 4, 0, 8, filt=4),
    "grey16-interlaced.png": png(9, 9, 0, 16, True),
    "rgb8.png": png(4, 3, 2, 8),
    "rgb8-interlaced.png": png(13, 11, 2, 8, True),
    "rgb16.png": png(3, 2, 2, 16),
    "pal1.png": png(10, 2, 3, 1, palette=PAL[:6]),
    "pal4-interlaced.png": png(9, 5, 3, 4, True, palette=PAL),
    "pal8-short-palette.png": png(4, 4, 3, 8, palette=PAL[:9]),
    "grey-alpha8.png": png(3, 3, 4, 8),
    "grey-alpha16.png": png(2, 2, 4, 16),
    "rgba8-sub.png": png(5, 2, 6, 8, filt=1),
    "rgba16-interlaced.png": png(10, 10, 6, 16, True),
    # Transparency by tRNS: palette alphas, and a grey and a colour that occur.
    "pal4-trns.png": png(9, 5, 3, 4, palette=PAL, trns=[0, 128, 0]),
    "grey16-trns.png": png(5, 4, 0, 16, trns=struct.pack(">H", 4356)),
    "rgb8-trns-interlaced.png": png(6, 5, 2, 8, True, trns=struct.pack(">HHH", 9, 16, 23)),
}
good = png(6, 5, 2, 8)
PNG_SEEDS["bad-crc.png"] = good[:29] + bytes([good[29] ^ 1]) + good[30:]
PNG_SEEDS["cut-short.png"] = good[: len(good) - 20]
# Ancillary chunks the reader drops unread: many texts after the header, a
# compressed one and a private one after the image data.
texts = b"".join(chunk(b"tEXt", b"Comment\x00line %d" % i) for i in range(40))
after = chunk(b"zTXt", b"Title\x00\x00" + zlib.compress(b"a" * 5000)) + chunk(b"prVt", bytes(20))
iend = len(good) - 12
PNG_SEEDS["many-text.png"] = good[:33] + texts + good[33:iend] + after + good[iend:]


# ---- JPEG ----

DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]  # the usual luminance DC table
DC_VALS = list(range(12))
AC_BITS = [1] + [0] * 15  # one code, "0": end of block (in progressive AC scans, a run of one)
AC_VALS = [0]


def codes(bits, vals):
    table, code, k = {}, 0, 0
    for length, count in enumerate(bits, 1):
        for _ in range(count):
            table[vals[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return table


DC, AC = codes(DC_BITS, DC_VALS), codes(AC_BITS, AC_VALS)


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def dc(bits, diff):
    size = abs(diff).bit_length()
    bits.put(*DC[size])
    if size:
        bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)


def marker(kind, body):
    return bytes([0xFF, kind]) + struct.pack(">H", len(body) + 2) + body


def jpeg(width, height, comps, progressive=False, adobe=None):
    """comps: list of (h, v) sampling factors; every block is DC only."""
    hmax, vmax = max(h for h, _ in comps), max(v for _, v in comps)
    mcux, mcuy = -(-width // (8 * hmax)), -(-height // (8 * vmax))
    out = b"\xff\xd8"
    if adobe is not None:
        out += marker(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, adobe))
    out += marker(0xDB, b"\x00" + bytes([1] * 64))
    frame = struct.pack(">BHHB", 8, height, width, len(comps))
    for i, (h, v) in enumerate(comps):
        frame += bytes([i + 1, h << 4 | v, 0])
    out += marker(0xC2 if progressive else 0xC0, frame)
    out += marker(0xC4, b"\x00" + bytes(DC_BITS) + bytes(DC_VALS) + b"\x10" + bytes(AC_BITS) + bytes(AC_VALS))

    def scan(members, ss, se, body):
        head = bytes([len(members)]) + b"".join(bytes([i + 1, 0x00]) for i in members) + bytes([ss, se, 0])
        return marker(0xDA, head) + body

    bits, pred, k = Bits(), [0] * len(comps), 0
    for _ in range(mcux * mcuy):
        for i, (h, v) in enumerate(comps):
            for _ in range(h * v):
                value = (k * 37) % 200 - 100
                k += 1
                dc(bits, value - pred[i])
                pred[i] = value
                if not progressive:
                    bits.put(*AC[0])
    out += scan(range(len(comps)), 0, 0 if progressive else 63, bits.flush())
    if progressive:
        for i, (h, v) in enumerate(comps):
            blocks = -(-width * h // (8 * hmax)) * -(-height * v // (8 * vmax))
            bits = Bits()
            for _ in range(blocks):
                bits.put(*AC[0])
            out += scan([i], 1, 63, bits.flush())
    return out + b"\xff\xd9"


JPEG_SEEDS = {
    "grey.jpg": jpeg(16, 8, [(1, 1)]),
    "ycbcr420.jpg": jpeg(20, 18, [(2, 2), (1, 1), (1, 1)]),
    "ycbcr444.jpg": jpeg(9, 9, [(1, 1), (1, 1), (1, 1)]),
    "ycbcr422-progressive.jpg": jpeg(17, 9, [(2, 1), (1, 1), (1, 1)], progressive=True),
    "grey-progressive.jpg": jpeg(8, 24, [(1, 1)], progressive=True),
    "rgb-adobe.jpg": jpeg(8, 8, [(1, 1), (1, 1), (1, 1)], adobe=0),
    "cmyk-adobe.jpg": jpeg(8, 8, [(1, 1)] * 4, adobe=0),
    "ycck-adobe.jpg": jpeg(8, 8, [(1, 1)] * 4, adobe=2),
    "cmyk-progressive-adobe.jpg": jpeg(19, 9, [(2, 1), (1, 1), (1, 1), (1, 1)], progressive=True, adobe=0),
}
JPEG_SEEDS["cut-short.jpg"] = JPEG_SEEDS["ycbcr420.jpg"][:-12]

for folder, seeds in (("fuzz-seeds-png", PNG_SEEDS), ("fuzz-seeds-jpeg", JPEG_SEEDS)):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(HERE, folder, name), "wb") as f:
            f.write(data)
