/*
 * Keeps a raster whose rows are padded to 4 bytes and hands out row pointers counted from the top,
 * whichever way the rows lie in memory. Create and the size setters check the size and allocate
 * before they touch a member, so a throw there leaves the bitmap as it was. Copies share one
 * buffer through a shared_ptr; the non-const ScanLine and Bits detach first, so a write reaches
 * one bitmap only.
 */
#include "TBitmap.h"

#include "Exception.h"
#include "OutOfResources.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Far beyond any real memory, and small enough that offsets never overflow.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 46;

void CheckDimension(int value)
{
    if (value < 0)
        throw EInvalidGraphicOperation("Invalid bitmap size");
}

// Dividing the limit, not multiplying the sizes, keeps the test itself from overflowing; height 0
// skips the division and gives 0. The height must already be known non-negative, as the casts
// would make -1 huge.
std::size_t CheckedImageSize(std::size_t rowSize, int height)
{
    if (height != 0 && rowSize > kMaxImageBytes / static_cast<std::uint64_t>(height))
        ThrowOutOfResources();
    return rowSize * static_cast<std::size_t>(height);
}

std::shared_ptr<TPixelBuffer> Allocate(std::size_t size)
{
    return TranslateBadAlloc([size] { return std::make_shared<TPixelBuffer>(size); });
}

}  // namespace

int BitsPerPixel(TPixelFormat format) noexcept
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf2bit: return 2;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit: return 32;
    }
    return 32;
}

bool IsPaletteFormat(TPixelFormat format) noexcept
{
    return BitsPerPixel(format) <= 8;
}

std::size_t TBitmap::RowSizeFor(TPixelFormat format, int width)
{
    CheckDimension(width);
    const std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(BitsPerPixel(format));
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    return static_cast<std::size_t>((bits + 31) / 32 * 4);
}

void TBitmap::Create(TPixelFormat format, int width, int height, TRowOrder order)
{
    CheckDimension(height);
    const std::size_t rowSize = RowSizeFor(format, width);
    auto pixels = Allocate(CheckedImageSize(rowSize, height));
    palette_.clear();  // cannot throw; everything below is plain assignment
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    rowSize_ = rowSize;
    format_ = format;
    rowOrder_ = order;
    coreHeader_ = false;
    xPelsPerMeter_ = 0;
    yPelsPerMeter_ = 0;
    clrImportant_ = 0;
    masks_ = {};
}

void TBitmap::SetWidth(int width)
{
    CheckDimension(width);
    if (width != width_)
        Resize(width, height_);
}

void TBitmap::SetHeight(int height)
{
    CheckDimension(height);
    if (height != height_)
        Resize(width_, height);
}

void TBitmap::Resize(int width, int height)
{
    // The old buffer is only read here, so shared pixels need no Detach: other copies keep it
    // while this bitmap moves to a new one.
    const std::size_t rowSize = RowSizeFor(format_, width);
    auto pixels = Allocate(CheckedImageSize(rowSize, height));
    std::uint8_t* const data = pixels->Data();
    std::memset(data, 0xFF, pixels->Size());

    // Copy the pixels that still fit, whole bytes first, then the leading
    // bits of a part-filled byte (pixels sit from the high bit down).
    const int keptRows = std::min(height, height_);
    const std::uint64_t keptBits = static_cast<std::uint64_t>(std::min(width, width_)) * BitsPerPixel(format_);
    const std::size_t wholeBytes = static_cast<std::size_t>(keptBits / 8);
    const unsigned restBits = static_cast<unsigned>(keptBits % 8);
    // Selects the top restBits bits: ten 1-bit pixels give wholeBytes 1 and restBits 2, and 0xFF00
    // >> 2 cut to a byte is 0xC0.
    const std::uint8_t restMask = static_cast<std::uint8_t>(0xFF00u >> restBits);
    for (int r = 0; r < keptRows; ++r) {
        // StoredRow goes by the old height_, so the members may change only after the loop.
        // Growing a bottom-up bitmap from 2 rows to 3 moves top row 0 from stored row 1 to 2.
        const std::uint8_t* from = pixels_->Data() + StoredRow(r) * rowSize_;
        const int storedTo = rowOrder_ == TRowOrder::BottomUp ? height - 1 - r : r;
        std::uint8_t* to = data + static_cast<std::size_t>(storedTo) * rowSize;
        std::memcpy(to, from, wholeBytes);
        // With no rest bits, wholeBytes can be the row's end, so that byte is left alone.
        // Otherwise the bits past the kept pixels become 1, like the fill.
        if (restBits != 0)
            to[wholeBytes] = static_cast<std::uint8_t>((from[wholeBytes] & restMask) | ~restMask);
    }

    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    rowSize_ = rowSize;
}

std::size_t TBitmap::StoredRow(int row) const
{
    return static_cast<std::size_t>(rowOrder_ == TRowOrder::BottomUp ? height_ - 1 - row : row);
}

std::uint8_t* TBitmap::ScanLine(int row)
{
    if (row < 0 || row >= height_)
        throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
    // Must come before the address is taken, since it may replace the buffer.
    Detach();
    return pixels_->Data() + StoredRow(row) * rowSize_;
}

const std::uint8_t* TBitmap::ScanLine(int row) const
{
    if (row < 0 || row >= height_)
        throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
    return pixels_->Data() + StoredRow(row) * rowSize_;
}

std::uint8_t* TBitmap::Bits()
{
    if (!pixels_)
        return nullptr;
    Detach();
    return pixels_->Data();
}

const std::uint8_t* TBitmap::Bits() const noexcept
{
    return pixels_ ? pixels_->Data() : nullptr;
}

void TBitmap::Detach()
{
    // A count of 0 means no buffer yet and 1 a sole owner; neither needs a copy.
    if (pixels_.use_count() <= 1)
        return;
    auto own = Allocate(pixels_->Size());
    std::memcpy(own->Data(), pixels_->Data(), pixels_->Size());
    pixels_ = std::move(own);
}

void TBitmap::SetResolution(std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter) noexcept
{
    xPelsPerMeter_ = xPelsPerMeter;
    yPelsPerMeter_ = yPelsPerMeter;
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette)
{
    if (palette.size() > kMaxPaletteEntries)
        throw EInvalidGraphicOperation("Too many palette entries");
    palette_ = std::move(palette);
}

bool TBitmap::SharesPixelsWith(const TBitmap& other) const noexcept
{
    // Two bitmaps without a buffer hold equal null pointers, which is not sharing.
    return pixels_ != nullptr && pixels_ == other.pixels_;
}
