#pragma once

#include <cstdint>
#include <string>

// The formats the reader tells apart by content. Unknown is everything else.
enum class PictureFormat { Unknown, Bmp, Png, Jpeg, Webp, Tiff, Pnm };

// "bmp", "png", "jpeg", "webp", "tiff", "pnm", or "unknown": the names the batch
// tool's statistics give.
const char* FormatName(PictureFormat format) noexcept;

// How much of a BMP picture's pixel data its file really held. Uncompressed
// and bit-field data are cut short when they hold fewer bytes than the rows
// need, which the headers tell; RLE data when they run out before the
// end-of-picture marker (or before the last row), which only reading tells.
// An early end-of-picture marker is no damage.
struct TPixelDataExtent {
    std::uint64_t held = 0;    // bytes of pixel data the file held
    std::uint64_t needed = 0;  // bytes the rows need; 0 for RLE, where that is not known
    bool cutShort = false;
    // RLE: the first run or delta that went past its row or the picture,
    // clipped as it was read ("" when none did), e.g. "RLE data run past the
    // end of row 3"; rows are counted from 1 in file order.
    std::string overrun;
};

// What a reader found: the header's facts, known before any pixel is read,
// and once the rows were read, what reading them found.
struct PictureInfo {
    PictureFormat format = PictureFormat::Unknown;
    int width = 0;
    int height = 0;
    int bitDepth = 0;         // bits of one stored sample (BMP: of one pixel)
    std::string colour;       // "grey", "rgb", "rgba", "palette", "ycbcr", "cmyk", ...
    bool interlaced = false;  // PNG Adam7, or a progressive JPEG
    bool rle = false;         // BMP run-length data, whose extent shows only once read
    TPixelDataExtent extent;  // BMP: how much of its pixel data the file held
    std::uint64_t skipped = 0;  // transparent pixels a count left out

    std::uint64_t Pixels() const noexcept
    {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    }
};
