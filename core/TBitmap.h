#pragma once

#include "PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// pfDevice is what a fresh bitmap has: no pixels yet, in the screen's format
// (taken to be 32 bits). The others are the depths a BMP file can bring.
enum class TPixelFormat { pfDevice, pf1bit, pf2bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit };

int BitsPerPixel(TPixelFormat format) noexcept;
bool IsPaletteFormat(TPixelFormat format) noexcept;

// The order in which the rows are held in memory (and so in a file).
enum class TRowOrder { BottomUp, TopDown };

struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// Channel masks of a 16- or 32-bit picture. All zero: the format's plain
// layout (5-5-5 for 16 bits, blue-green-red-unused bytes for 32 bits).
struct TColorMasks {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t Blue = 0;
    bool Plain() const noexcept { return Red == 0 && Green == 0 && Blue == 0; }
    friend bool operator==(const TColorMasks&, const TColorMasks&) = default;
};

inline constexpr std::size_t kMaxPaletteEntries = 256;

// A raster of Width x Height pixels with the facts a picture brings from its
// file. Copies share the pixel memory until one of them is written through
// ScanLine or Bits, so handing a picture to the view costs no second copy.
class TBitmap {
public:
    TBitmap() = default;

    // Replaces the whole raster with a zero-filled one; the file facts and
    // the palette are reset. On failure the bitmap is unchanged.
    void Create(TPixelFormat format, int width, int height, TRowOrder order = TRowOrder::BottomUp);

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    TPixelFormat PixelFormat() const noexcept { return format_; }
    bool Empty() const noexcept { return width_ == 0 || height_ == 0; }

    // Same value: nothing happens. Otherwise the pixels that still fit keep
    // their places from the top-left corner and new pixels are white.
    void SetWidth(int width);
    void SetHeight(int height);

    // Row r counted from the top, whatever order the rows are held in.
    // Throws EInvalidGraphicOperation for r outside 0..Height-1.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;

    // The rows in the order they are held, each RowSize() bytes, padded to 4.
    std::size_t RowSize() const noexcept { return rowSize_; }
    std::size_t ImageSize() const noexcept { return rowSize_ * static_cast<std::size_t>(height_); }
    std::uint8_t* Bits();
    const std::uint8_t* Bits() const noexcept;
    TRowOrder RowOrder() const noexcept { return rowOrder_; }

    // Facts from the file the picture was read from.
    bool CoreHeader() const noexcept { return coreHeader_; }
    void SetCoreHeader(bool value) noexcept { coreHeader_ = value; }
    std::int32_t XPelsPerMeter() const noexcept { return xPelsPerMeter_; }
    std::int32_t YPelsPerMeter() const noexcept { return yPelsPerMeter_; }
    std::uint32_t ClrImportant() const noexcept { return clrImportant_; }
    void SetResolution(std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter) noexcept;
    void SetClrImportant(std::uint32_t value) noexcept { clrImportant_ = value; }

    const std::vector<TRGBQuad>& Palette() const noexcept { return palette_; }
    // At most kMaxPaletteEntries entries; more throws EInvalidGraphicOperation.
    void SetPalette(std::vector<TRGBQuad> palette);
    const TColorMasks& ColorMasks() const noexcept { return masks_; }
    void SetColorMasks(const TColorMasks& masks) noexcept { masks_ = masks; }

    // Bytes a row of the given format and width takes, padded to 4, or
    // throws EOutOfResources when that cannot be held in memory at all.
    static std::size_t RowSizeFor(TPixelFormat format, int width);

    // True while another bitmap shares these pixels (for tests of sharing).
    bool SharesPixelsWith(const TBitmap& other) const noexcept;

private:
    void Resize(int width, int height);
    void Detach();
    std::size_t StoredRow(int row) const;

    std::shared_ptr<TPixelBuffer> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::size_t rowSize_ = 0;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    TRowOrder rowOrder_ = TRowOrder::BottomUp;
    bool coreHeader_ = false;
    std::int32_t xPelsPerMeter_ = 0;
    std::int32_t yPelsPerMeter_ = 0;
    std::uint32_t clrImportant_ = 0;
    std::vector<TRGBQuad> palette_;
    TColorMasks masks_;
};
