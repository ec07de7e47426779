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
