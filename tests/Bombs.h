#pragma once

// Small files that claim large pictures: what a hostile data set holds. Each
// is a real header of its format, with little or nothing behind it.

#include "BmpBuilder.h"
#include "JpegTestSupport.h"
#include "PngBuilder.h"
#include "TiffWriter.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bombs {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A lossless WebP header of width x height and a few bytes of bitstream;
// riffSize 0 gives the file's own.
inline Bytes LosslessWebp(std::uint32_t width, std::uint32_t height, std::uint32_t riffSize = 0)
{
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2F};
    const std::uint32_t sizes = (width - 1) | (height - 1) << 14;
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<std::uint8_t>(sizes >> (8 * i)));
    file.insert(file.end(), 19, 0);  // 44 bytes in all
    PutLe32(file, 16, static_cast<std::uint32_t>(file.size() - 20));
    PutLe32(file, 4, riffSize != 0 ? riffSize : static_cast<std::uint32_t>(file.size() - 8));
    return file;
}

// An extended WebP's first chunk, saying "animation" on a canvas of width x height.
inline Bytes AnimatedWebp(std::uint32_t width, std::uint32_t height)
{
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    for (const std::uint32_t side : {width - 1, height - 1})
        for (int i = 0; i < 3; ++i)
            file.push_back(static_cast<std::uint8_t>(side >> (8 * i)));
    const Bytes anim = {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), anim.begin(), anim.end());
    PutLe32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
    return file;
}

// Sets a SHORT or LONG field of a little-endian TIFF's first directory.
inline void SetTiffField(Bytes& file, unsigned tag, std::uint32_t value)
{
    const std::uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
    const unsigned entries = file[ifd] | file[ifd + 1] << 8;
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + 12 * i;
        if (static_cast<unsigned>(file[at] | file[at + 1] << 8) == tag) {
            PutLe32(file, at + 8, value);  // a SHORT's two bytes come first either way
            return;
        }
    }
    throw std::logic_error("no such field");
}

// A TIFF of one deflate strip of a tiny picture, its size fields then made
// to claim width x height.
inline Bytes OneStripTiff(std::uint16_t width, std::uint16_t height)
{
    TiffRecipe recipe;
    recipe.width = 8;
    recipe.height = 8;
    recipe.compression = COMPRESSION_ADOBE_DEFLATE;
    recipe.rowsPerStrip = UINT32_MAX;
    Bytes file = WriteTiff(recipe);
    SetTiffField(file, TIFFTAG_IMAGEWIDTH, width);
    SetTiffField(file, TIFFTAG_IMAGELENGTH, height);
    return file;
}

// A progressive JPEG of a tiny picture whose frame header claims width x height.
inline Bytes ProgressiveJpeg(std::uint16_t width, std::uint16_t height)
{
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.progressive = true;
    Bytes file = MakeJpeg(recipe);
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC2) {
            file[i + 5] = static_cast<std::uint8_t>(height >> 8);
            file[i + 6] = static_cast<std::uint8_t>(height);
            file[i + 7] = static_cast<std::uint8_t>(width >> 8);
            file[i + 8] = static_cast<std::uint8_t>(width);
            return file;
        }
    throw std::logic_error("no progressive frame header");
}

// An interlaced PNG header of width x height and a few rows of data.
inline Bytes InterlacedPng(std::uint32_t width, std::uint32_t height)
{
    using namespace png_builder;
    PngPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.interlaced = true;
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(out, "IHDR", Header(picture));
    Chunk(out, "IDAT", Zlib(Bytes(64, 0)));
    Chunk(out, "IEND", {});
    return out;
}

// An RLE8 BMP header of width x height whose image size field says
// imageSize bytes of pixel data follow; none do.
inline Bytes RleBmpHeader(std::int32_t width, std::int32_t height, std::uint32_t imageSize)
{
    BmpBuilder b;
    b.biWidth = width;
    b.biHeight = height;
    b.biBitCount = 8;
    b.biCompression = 1;
    b.biSizeImage = imageSize;
    b.colourTable = GreyTable(2);
    return b.Build();
}

// An uncompressed 24-bit BMP's headers alone, claiming width x height, its
// pixel data said to start at offBits (0: right after the headers).
inline Bytes PlainBmpHeader(std::int32_t width, std::int32_t height, std::uint32_t offBits = 0)
{
    BmpBuilder b;
    b.biWidth = width;
    b.biHeight = height;
    if (offBits != 0)
        b.bfOffBits = offBits;
    return b.Build();
}

}  // namespace bombs
