#include "BitmapSink.h"

#include <cstring>

void BitmapSink::Begin(const PictureInfo& info)
{
    info_ = info;
    bitmap_.Create(TPixelFormat::pf24bit, info.width, info.height, TRowOrder::BottomUp);
}

void BitmapSink::Row(int y, std::span<const std::uint8_t> bgr)
{
    std::memcpy(bitmap_.ScanLine(y), bgr.data(), bgr.size());
}
