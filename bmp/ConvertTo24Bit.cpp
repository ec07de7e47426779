#include "ConvertTo24Bit.h"

#include "RowTo24Bit.h"

void ConvertTo24Bit(TBitmap& bitmap)
{
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit)
        return;

    const int width = bitmap.Width();
    const int height = bitmap.Height();
    TBitmap converted;
    if (bitmap.Empty()) {
        converted.Create(TPixelFormat::pf24bit, width, height);
        converted.SetCoreHeader(bitmap.CoreHeader());
        bitmap = std::move(converted);
        return;
    }
    converted.Create(TPixelFormat::pf24bit, width, height, TRowOrder::BottomUp);

    const TBitmap& source = bitmap;
    const TRowTo24Bit convert(source.PixelFormat(), source.Palette(), source.ColorMasks());
    std::uint8_t* const outBits = converted.Bits();
    const std::size_t outRowSize = converted.RowSize();
    // Rows in the order the new raster holds them, bottom first, so both
    // rasters are walked forwards when the old one is bottom-up too.
    for (int row = height - 1; row >= 0; --row)
        convert(source.ScanLine(row), outBits + static_cast<std::size_t>(height - 1 - row) * outRowSize, width);

    converted.SetCoreHeader(bitmap.CoreHeader());
    bitmap = std::move(converted);
}
