/*
 * Turns a BMP source into a raster, a stream of rows or just the picture's facts. Each route
 * parses the header before touching pixels, and the routes that take a PixelBudget also check it
 * before they create a raster or call a sink. Plain loading reads the pixel bytes straight into a
 * raster of the file's own depth, while the row routes go through HandBmpRows, which feeds one or
 * more sinks. The 24-bit route uses either path, depending on the file's format.
 */
#include "ReadBmp.h"

#include "BmpHeader.h"
#include "BmpRows.h"
#include "ConvertTo24Bit.h"

#include <cstring>
#include <utility>

namespace {

// The picture at its own depth, with its facts: its rows go straight into
// the raster from the file.
TBitmap DecodeBmp(const TBmpHeader& header, const ByteSource& source, TPixelDataExtent& extent)
{
    TBitmap bitmap;
    bitmap.Create(header.format, header.width, header.height, header.topDown ? TRowOrder::TopDown : TRowOrder::BottomUp);
    extent = ReadBmpPixels(header, source, bitmap.Bits());
    bitmap.SetCoreHeader(header.core);
    bitmap.SetResolution(header.xPelsPerMeter, header.yPelsPerMeter);
    bitmap.SetClrImportant(header.clrImportant);
    if (!header.masksBlack)
        bitmap.SetColorMasks(header.masks);
    bitmap.SetPalette(header.palette);
    return bitmap;
}

void ReadFrom(const ByteSource& source, TBitmap& bitmap, TPixelDataExtent* extent)
{
    // Collected in a local, so the caller's extent, like the raster, changes only once decoding
    // has succeeded. An empty source reports the default extent.
    TPixelDataExtent found;
    if (source.Size() == 0)
        bitmap = TBitmap();
    else
        bitmap = DecodeBmp(ParseBmpHeader(source), source, found);
    if (extent)
        *extent = found;
}

// Rows converted as they arrive into a 24-bit raster, which the reader
// converts into in place, so the picture at its own depth is never held.
class TRasterRows final : public RowSink {
public:
    explicit TRasterRows(TBitmap& picture) : picture_(picture) {}
    void Begin(const PictureInfo&) override {}
    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        std::uint8_t* row = picture_.ScanLine(y);
        // Rows that the reader converted directly into the Target memory are already in place, and
        // memcpy must not be given overlapping ranges.
        if (row != bgr.data())
            std::memcpy(row, bgr.data(), bgr.size());
    }
    Raster Target() override
    {
        std::uint8_t* top = picture_.ScanLine(0);
        // The stride is signed: in a bottom-up raster row 1 lies before row 0 in memory, so the
        // difference is negative. A picture of one row has no row 1 to measure against, so its row
        // size is used.
        return {top, picture_.Height() > 1 ? picture_.ScanLine(1) - top : static_cast<std::ptrdiff_t>(picture_.RowSize())};
    }

private:
    TBitmap& picture_;
};

PictureInfo Probe(const ByteSource& source, const PixelBudget& budget, TBmpHeader& header)
{
    header = ParseBmpHeader(source, budget.pixels);
    PictureInfo info = InfoOf(header);
    CheckBudget(info, budget);  // the width, as every format has it
    return info;
}

}  // namespace

void ReadBmp(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent)
{
    ReadFrom(MemorySource(bytes), bitmap, extent);
}

void ReadBmpFile(const std::string& path, TBitmap& bitmap, TPixelDataExtent* extent)
{
    ReadFrom(FileSource(path), bitmap, extent);
}

PictureInfo ProbeBmp(const ByteSource& source, std::uint64_t maxPixels)
{
    return InfoOf(ParseBmpHeader(source, maxPixels));
}

PictureInfo ProbeBmp(const ByteSource& source, const PixelBudget& budget)
{
    TBmpHeader header;
    return Probe(source, budget, header);
}

PictureInfo ReadBmpRows(const ByteSource& source, const PixelBudget& budget, RowSink& sink, std::size_t chunkBytes)
{
    RowSink* const sinks[] = {&sink};
    return ReadBmpRows(source, budget, sinks, chunkBytes);
}

PictureInfo ReadBmpRows(const ByteSource& source, const PixelBudget& budget, std::span<RowSink* const> sinks,
                        std::size_t chunkBytes)
{
    PictureInfo info;
    info.format = PictureFormat::Bmp;
    if (source.Size() == 0)
        return info;
    TBmpHeader header;
    info = Probe(source, budget, header);
    // Every sink gets Begin here, before HandBmpRows can hand a row to one of them.
    for (RowSink* sink : sinks)
        sink->Begin(info);
    // Set again after reading, since for RLE data the extent is not known until the rows have been
    // decoded.
    info.extent = HandBmpRows(header, source, sinks, chunkBytes);
    return info;
}

TBitmap ReadBmpAs24Bit(const ByteSource& source, const PixelBudget& budget, PictureInfo& info)
{
    TBitmap picture;
    info = {};
    info.format = PictureFormat::Bmp;
    if (source.Size() == 0) {
        ConvertTo24Bit(picture);  // an empty file's empty picture becomes an empty 24-bit one
        return picture;
    }
    TBmpHeader header;
    info = Probe(source, budget, header);
    if (header.format == TPixelFormat::pf24bit)
        return DecodeBmp(header, source, info.extent);
    // The raster is bottom-up even for a top-down file. TRasterRows places each row by its y, so
    // the order in which rows arrive does not matter.
    picture.Create(TPixelFormat::pf24bit, header.width, header.height, TRowOrder::BottomUp);
    TRasterRows rows(picture);
    RowSink* const sinks[] = {&rows};
    info.extent = HandBmpRows(header, source, sinks, kBmpRowChunk);
    picture.SetCoreHeader(header.core);
    return picture;
}
