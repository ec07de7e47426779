/*
 * Loads a BMP from a path, memory or another source as a 24-bit raster. The entry points all end
 * in ReadBmpSourceAs24Bit, which probes the headers and then either decodes a 24-bit picture as
 * stored or converts the rows through a sink as they arrive. The result is built in a local raster
 * and moved to the caller last, so an exception on the way leaves the caller's raster as it was.
 */
#include "ReadBmpFileAs24Bit.h"

#include "core/ByteSource.h"
#include "BmpInfo.h"
#include "BmpRows.h"
#include "ConvertTo24Bit.h"
#include "RowTo24Bit.h"

#include <utility>

namespace {

// Converts each row as it arrives into the raster that converting the whole
// picture gives (bottom-up, 24-bit), so the picture at its own depth is
// never held.
class TConvertingSink final : public TBmpRowSink {
public:
    TConvertingSink(const TBmpInfo& info, TBitmap& picture)
        : picture_(picture), convert_(info.format, info.palette, info.masks), topDown_(info.topDown),
          rowSize_(info.RowSize())
    {
    }

    void Rows(int first, int count, const std::uint8_t* rows) override
    {
        const int height = picture_.Height();
        for (int j = 0; j < count; ++j) {
            const int fileRow = first + j;
            // Batches count rows in file order, but ScanLine counts from the top. In a bottom-up
            // picture 10 rows high, file row 0 therefore goes to ScanLine(9).
            convert_(rows + std::size_t(j) * rowSize_, picture_.ScanLine(topDown_ ? fileRow : height - 1 - fileRow),
                     picture_.Width());
        }
    }

private:
    // Must already have its final size when rows arrive, as they are written straight into its
    // scan lines.
    TBitmap& picture_;
    const TRowTo24Bit convert_;
    const bool topDown_;
    const std::size_t rowSize_;
};

TBitmap DecodeAs24Bit(const TBmpInfo& info, const ByteSource& source, TPixelDataExtent& extent)
{
    if (info.format == TPixelFormat::pf24bit)
        return DecodeBmp(info, source, extent);
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, info.width, info.height, TRowOrder::BottomUp);
    TConvertingSink sink(info, picture);
    extent = PixelDataExtent(info, ReadBmpRows(info, source, sink));
    picture.SetCoreHeader(info.core);
    return picture;
}

}  // namespace

void ReadBmpSourceAs24Bit(const ByteSource& source, TBitmap& bitmap, TPixelDataExtent* extent, std::uint64_t maxPixels)
{
    TBitmap picture;
    TPixelDataExtent found;
    if (source.Size() != 0)
        picture = DecodeAs24Bit(ProbeBmp(source, maxPixels), source, found);
    // A picture decoded above is 24-bit already, so for it this call returns at once.
    ConvertTo24Bit(picture);  // an empty file's empty picture becomes an empty 24-bit one
    bitmap = std::move(picture);
    if (extent)
        *extent = found;
}

void ReadBmpFileAs24Bit(const std::string& path, TBitmap& bitmap)
{
    ReadBmpSourceAs24Bit(FileSource(path), bitmap, nullptr);
}

void ReadBmpFileAs24BitWithExtent(const std::string& path, TBitmap& bitmap, TPixelDataExtent& extent)
{
    ReadBmpSourceAs24Bit(FileSource(path), bitmap, &extent);
}

void ReadBmpAs24Bit(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent)
{
    ReadBmpSourceAs24Bit(MemorySource(bytes), bitmap, extent);
}
