#pragma once

// The BMP reader's own: the headers as parsed, used only inside bmp/. The
// rest of the program learns a picture's facts as a PictureInfo (ReadBmp.h).

#include "ReadBmp.h"

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/TBitmap.h"

#include <cstdint>
#include <vector>

enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiJpeg = 4, kBiPng = 5, kBiAlphaBitFields = 6 };

// Everything a BMP file says about its picture except the pixels, checked.
struct TBmpHeader {
    bool core = false;
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    TPixelFormat format = TPixelFormat::pfDevice;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrImportant = 0;
    TColorMasks masks;
    bool masksBlack = false;  // bit fields whose three masks are all 0
    std::uint32_t alphaMask = 0;  // bit fields' alpha, where a header gives one; never shown
    std::vector<TRGBQuad> palette;
    std::uint64_t dataOffset = 0;
    std::uint32_t imageSize = 0;  // the header's image-size field: a hint, taken for RLE alone
    std::uint64_t dataSize = 0;  // what the file holds of the pixel data, at most StatedDataSize()

    bool Rle() const noexcept { return compression == kBiRle8 || compression == kBiRle4; }
    std::uint64_t Pixels() const noexcept { return std::uint64_t(width) * std::uint64_t(height); }
    // One row of pixel data as the file stores it, padded to 4 bytes.
    std::size_t RowSize() const { return TBitmap::RowSizeFor(format, width); }
    // 32-bit bit fields with an alpha mask: the only BMP pixels with alpha.
    bool HasAlpha() const noexcept { return bitCount == 32 && !Rle() && alphaMask != 0 && compression != kBiRgb; }
    // What the headers say the pixel data take: an RLE picture's image size
    // where it gives one, else its rows. A file's and a stream's reading both
    // stop there.
    std::uint64_t StatedDataSize() const
    {
        return Rle() && imageSize != 0 ? imageSize : std::uint64_t(RowSize()) * std::uint64_t(height);
    }
};

// Reads and checks the headers, the masks and the colour table; allocates
// nothing for the pixels. A picture of more than maxPixels pixels fails with
// EOverBudget; other failures throw EDamaged or ENotSupported with a short
// English reason. The source must be seekable and not empty (an empty file
// is an empty picture, not a header).
TBmpHeader ParseBmpHeader(const ByteSource& source, std::uint64_t maxPixels = kDefaultMaxPixels);
