#include "ReadBmp.h"

#include "core/ByteSource.h"
#include "BmpInfo.h"
#include "BmpRows.h"

#include <utility>

namespace {

// Reading into a raster: the raster lends its memory, so the rows go
// straight in from the file.
class TRasterSink final : public TBmpRowSink {
public:
    explicit TRasterSink(TBitmap& bitmap) : bitmap_(bitmap) {}
    std::uint8_t* LendAllRows() override { return bitmap_.Bits(); }
    void Rows(int, int, const std::uint8_t*) override {}

private:
    TBitmap& bitmap_;
};

}  // namespace

TBitmap DecodeBmp(const TBmpInfo& info, const ByteSource& source, TPixelDataExtent& extent)
{
    TBitmap bitmap;
    bitmap.Create(info.format, info.width, info.height, info.topDown ? TRowOrder::TopDown : TRowOrder::BottomUp);
    TRasterSink sink(bitmap);
    const TBmpRowsRead rows = ReadBmpRows(info, source, sink);
    extent = PixelDataExtent(info, rows);
    bitmap.SetCoreHeader(info.core);
    bitmap.SetResolution(info.xPelsPerMeter, info.yPelsPerMeter);
    bitmap.SetClrImportant(info.clrImportant);
    if (!info.masksBlack)
        bitmap.SetColorMasks(info.masks);
    bitmap.SetPalette(info.palette);
    return bitmap;
}

namespace {

void ReadFrom(const ByteSource& source, TBitmap& bitmap, TPixelDataExtent* extent)
{
    TPixelDataExtent found;
    if (source.Size() == 0)
        bitmap = TBitmap();
    else
        bitmap = DecodeBmp(ProbeBmp(source), source, found);
    if (extent)
        *extent = found;
}

}  // namespace

TPixelDataExtent PixelDataExtent(const TBmpInfo& info, const TBmpRowsRead& rows)
{
    if (info.Rle())
        return {info.dataSize, 0, !rows.complete, rows.overrun};
    return {rows.bytesHeld, rows.bytesNeeded, !rows.complete};
}

void ReadBmp(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent)
{
    ReadFrom(MemorySource(bytes), bitmap, extent);
}

void ReadBmpFile(const std::string& path, TBitmap& bitmap, TPixelDataExtent* extent)
{
    ReadFrom(FileSource(path), bitmap, extent);
}
