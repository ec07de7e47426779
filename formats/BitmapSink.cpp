#include "BitmapSink.h"

#include <cstring>

void BitmapSink::Begin(const PictureInfo& info)
{
    info_ = info;
    bitmap_.Create(TPixelFormat::pf24bit, info.width, info.height, TRowOrder::BottomUp);
}

void BitmapSink::Row(int y, std::span<const std::uint8_t> bgr)
{
    std::uint8_t* row = bitmap_.ScanLine(y);
    if (row != bgr.data())  // not decoded in place
        std::memcpy(row, bgr.data(), bgr.size());
}

RowSink::Raster BitmapSink::Target()
{
    if (bitmap_.Empty())
        return {};
    std::uint8_t* top = bitmap_.ScanLine(0);
    return {top, bitmap_.Height() > 1 ? bitmap_.ScanLine(1) - top : static_cast<std::ptrdiff_t>(bitmap_.RowSize())};
}

void BitmapSink::TurnAsShown()
{
    if (orientation_ <= 1 || orientation_ > 8 || bitmap_.Empty())
        return;
    const int w = bitmap_.Width();
    const int h = bitmap_.Height();
    // Exif's orientations: 2 mirrored, 3 turned half round, 4 flipped; 5 to 8
    // swap the sides: transposed (5), a quarter clockwise (6), transposed the
    // other way (7), a quarter anticlockwise (8).
    const bool turned = orientation_ >= 5;
    const bool fromLastRow = orientation_ == 3 || orientation_ == 4 || orientation_ == 6 || orientation_ == 7;
    const bool fromLastColumn = orientation_ == 2 || orientation_ == 3 || orientation_ == 7 || orientation_ == 8;
    TBitmap shown;
    shown.Create(TPixelFormat::pf24bit, turned ? h : w, turned ? w : h, TRowOrder::BottomUp);
    for (int y = 0; y < shown.Height(); ++y) {
        std::uint8_t* out = shown.ScanLine(y);
        for (int x = 0; x < shown.Width(); ++x, out += 3) {
            // The stored pixel (column c, row r) shown at (x, y).
            const int c = turned ? y : x;
            const int r = turned ? x : y;
            std::memcpy(out, static_cast<const TBitmap&>(bitmap_).ScanLine(fromLastRow ? h - 1 - r : r) +
                                 3 * std::size_t(fromLastColumn ? w - 1 - c : c),
                        3);
        }
    }
    bitmap_ = std::move(shown);
    orientation_ = 1;
}
