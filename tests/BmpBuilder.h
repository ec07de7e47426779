#pragma once

// Builds BMP files for tests, field by field. Every header field has a name
// and a sound default; a test changes the ones it is about and builds.

#include "core/LittleEndian.h"
#include "core/TBitmap.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct BmpBuilder {
    // File header.
    std::string bfType = "BM";
    std::optional<std::uint32_t> bfSize;     // default: the built length
    std::optional<std::uint32_t> bfOffBits;  // default: where the pixel data are put

    // Info header; biSize 12 writes the core header (16-bit sizes, 3-byte
    // table entries). Sizes below 40 write only the first biSize bytes of the
    // 40-byte layout; sizes above it add the masks and then zeros.
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 1;
    std::int32_t biHeight = 1;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 24;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
    // Bytes 40 to 55 of the longer headers.
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0;

    std::vector<std::uint32_t> masksAfterHeader;  // as a 40-byte header with bit fields has them
    std::vector<TRGBQuad> colourTable;
    std::vector<std::uint8_t> gap;     // bytes between the table and the pixel data
    std::vector<std::uint8_t> pixels;  // pixel data exactly as stored

    std::vector<std::uint8_t> Build() const
    {
        std::vector<std::uint8_t> out;
        auto put16 = [&](std::uint32_t v) { AppendLE16(out, static_cast<std::uint16_t>(v)); };
        auto put32 = [&](std::uint32_t v) { AppendLE32(out, v); };
        for (std::size_t i = 0; i < 2; ++i)
            out.push_back(i < bfType.size() ? static_cast<std::uint8_t>(bfType[i]) : 0);
        put32(0);  // bfSize, filled in below
        put32(0);  // reserved
        put32(0);  // bfOffBits, filled in below

        const bool core = biSize == 12;
        if (core) {
            put32(12);
            put16(static_cast<std::uint32_t>(biWidth));
            put16(static_cast<std::uint32_t>(biHeight));
            put16(biPlanes);
            put16(biBitCount);
        } else {
            std::vector<std::uint8_t> header;
            std::swap(header, out);
            put32(biSize);
            put32(static_cast<std::uint32_t>(biWidth));
            put32(static_cast<std::uint32_t>(biHeight));
            put16(biPlanes);
            put16(biBitCount);
            put32(biCompression);
            put32(biSizeImage);
            put32(static_cast<std::uint32_t>(biXPelsPerMeter));
            put32(static_cast<std::uint32_t>(biYPelsPerMeter));
            put32(biClrUsed);
            put32(biClrImportant);
            put32(redMask);
            put32(greenMask);
            put32(blueMask);
            put32(alphaMask);
            out.resize(std::max<std::size_t>(biSize, 4), 0);
            header.insert(header.end(), out.begin(), out.end());
            std::swap(header, out);
        }
        for (std::uint32_t mask : masksAfterHeader)
            put32(mask);
        for (const TRGBQuad& e : colourTable) {
            out.push_back(e.rgbBlue);
            out.push_back(e.rgbGreen);
            out.push_back(e.rgbRed);
            if (!core)
                out.push_back(e.rgbReserved);
        }
        out.insert(out.end(), gap.begin(), gap.end());
        const std::uint32_t dataAt = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), pixels.begin(), pixels.end());

        StoreLE32(out.data() + 2, bfSize.value_or(static_cast<std::uint32_t>(out.size())));
        StoreLE32(out.data() + 10, bfOffBits.value_or(dataAt));
        return out;
    }
};

// A grey ramp of n entries: entry i is (i, i, i) scaled to 0..255.
inline std::vector<TRGBQuad> GreyTable(int n)
{
    std::vector<TRGBQuad> table;
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        table.push_back({v, v, v, 0});
    }
    return table;
}

// An uncompressed picture of the given depth, its pixel data as stored.
inline BmpBuilder PlainBmp(int width, int height, int bits, std::vector<std::uint8_t> pixels)
{
    BmpBuilder b;
    b.biWidth = width;
    b.biHeight = height;
    b.biBitCount = static_cast<std::uint16_t>(bits);
    b.pixels = std::move(pixels);
    return b;
}

// A 32-bit picture whose bit fields (in a 56-byte header) hold blue, green,
// red and alpha a byte each, its pixel data as stored.
inline BmpBuilder AlphaFieldsBmp(int width, int height, std::vector<std::uint8_t> pixels)
{
    BmpBuilder b = PlainBmp(width, height, 32, std::move(pixels));
    b.biSize = 56;
    b.biCompression = 3;
    b.redMask = 0x00FF0000;
    b.greenMask = 0x0000FF00;
    b.blueMask = 0x000000FF;
    b.alphaMask = 0xFF000000;
    return b;
}
