#include "ReadBmpFileAs24Bit.h"

#include "ConvertTo24Bit.h"

#include <utility>

void ReadBmpFileAs24Bit(const std::string& path, TBitmap& bitmap)
{
    TPixelDataExtent ignored;
    ReadBmpFileAs24BitWithExtent(path, bitmap, ignored);
}

void ReadBmpFileAs24BitWithExtent(const std::string& path, TBitmap& bitmap, TPixelDataExtent& extent)
{
    TBitmap picture;
    ReadBmpFile(path, picture, &extent);
    ConvertTo24Bit(picture);
    bitmap = std::move(picture);
}

void ReadBmpAs24Bit(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent)
{
    TBitmap picture;
    ReadBmp(bytes, picture, extent);
    ConvertTo24Bit(picture);
    bitmap = std::move(picture);
}
