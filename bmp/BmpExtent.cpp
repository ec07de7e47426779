#include "BmpExtent.h"

#include "BmpHeader.h"
#include "BmpRows.h"

#include "core/Exception.h"
#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// Room for the longest header, masks and a full colour table; a gap before
// the pixel data beyond this is no picture anyone writes.
constexpr std::uint64_t kMostHeadBytes = std::uint64_t{1} << 20;

// Appends up to count bytes of the stream, reserved first; false when it ended first.
struct Holder {
    ByteSource& stream;
    THeldBytes& bytes;
    TReservation& held;
    std::string what = "bmp picture";

    bool Take(std::uint64_t count) { return bytes.Append(stream, count, held, what); }
};

// What RLE data of a picture take when they set each pixel once, at most: a
// run of one pixel (two bytes) for every pixel, an end of line and a delta
// for every row, and the end of the picture.
std::uint64_t MostRleBytes(const TBmpHeader& info)
{
    return info.Pixels() * 2 + std::uint64_t(info.height) * 4 + 2;
}

// RLE data up to and with their end-of-picture marker, or to the stream's end.
void TakeRle(Holder& in, bool rle4, std::uint64_t most)
{
    const std::uint64_t start = in.bytes.Size();
    std::uint8_t op[2];
    while (in.bytes.Size() - start < most) {
        if (!in.Take(2))
            return;
        std::copy(in.bytes.Bytes().end() - 2, in.bytes.Bytes().end(), op);
        if (op[0] != 0)
            continue;  // a run: count and colour
        switch (op[1]) {
        case 0:  // end of line
            break;
        case 1:  // end of picture
            return;
        case 2:  // delta: two more bytes
            if (!in.Take(2))
                return;
            break;
        default: {  // absolute: that many pixels, padded to a word
            const std::uint64_t n = op[1];
            const std::uint64_t data = rle4 ? (n + 1) / 2 : n;
            if (!in.Take(data + (data & 1)))
                return;
        }
        }
    }
}

// The headers, masks, table and any gap before the pixel data, the stream
// left at their first byte; false when it ended first (or the header size
// is one the reader refuses), so that what is held is all the picture has.
bool TakeHead(Holder& in, std::uint64_t maxPixels, TBmpHeader& info)
{
    ByteSource& stream = in.stream;
    THeldBytes& bytes = in.bytes;
    if (!in.Take(kFileHeaderSize + 4))
        return false;
    const std::uint32_t offBits = LoadLE32(bytes.Bytes().data() + 10);
    const std::uint32_t headerSize = LoadLE32(bytes.Bytes().data() + kFileHeaderSize);
    if (headerSize < 12 || headerSize > kMostHeadBytes)
        return false;  // the reader refuses the header size
    // The colours-used field, where the header has it, sizes the table.
    in.Take(std::min<std::uint64_t>(headerSize, 40) - 4);
    const std::uint64_t entries = headerSize >= 36 && bytes.Size() >= kFileHeaderSize + 36
                                      ? LoadLE32(bytes.Bytes().data() + kFileHeaderSize + 32)
                                      : 0;
    // Headers, masks and table: to the pixel-data offset, or as far as the
    // table after the headers would reach, and one byte more, so the offset
    // lies inside what the probe sees, as in a file.
    const std::uint64_t table = std::min<std::uint64_t>(std::max<std::uint64_t>(entries, 256) * 4, kMostHeadBytes);
    const std::uint64_t head = std::max<std::uint64_t>(offBits, kFileHeaderSize + headerSize + 16 + table) + 1;
    in.Take(std::min(head, kMostHeadBytes + 1) - bytes.Size());
    // An offset past everything the stream holds is not honoured, as past the
    // end of a file; one far past the headers in a stream that goes on is no
    // picture anyone writes.
    if (head > kMostHeadBytes + 1 && bytes.Size() > kMostHeadBytes)
        throw EDamaged("pixel data offset " + std::to_string(offBits) + " is far past the headers");
    info = ParseBmpHeader(MemorySource(bytes.Bytes()), maxPixels);
    in.what = "bmp picture of " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels";
    if (info.dataOffset < bytes.Size()) {
        // The table was shorter than a full one: give back what lies past the pixel-data start.
        stream.Unread(bytes.Bytes().subspan(static_cast<std::size_t>(info.dataOffset)));
        bytes.Truncate(static_cast<std::size_t>(info.dataOffset));
        return true;
    }
    return in.Take(info.dataOffset - bytes.Size());
}

// The pixel data after the head, to the extent a file's reading takes them
// (StatedDataSize), so the same bytes are decoded: RLE data without an image
// size stop at their end-of-picture marker.
void TakeData(Holder& in, const TBmpHeader& info)
{
    const std::uint64_t data = info.StatedDataSize();
    if (info.Rle() && info.imageSize == 0) {
        TakeRle(in, info.compression == kBiRle4, data);
        return;
    }
    // A stated extent is reserved whole before the pixel data are read. RLE
    // data may run on past what their pixels need (line ends, deltas and runs
    // that move nothing), but an image size is only a claim: what its pixels
    // need at most is reserved, and the rest as it arrives.
    const std::uint64_t reserve = info.Rle() ? std::min(data, MostRleBytes(info)) : data;
    if (in.bytes.Size() + reserve > in.held.Bytes())
        in.held.Grow(in.bytes.Size() + reserve - in.held.Bytes(), in.what);
    in.Take(data);
}

}  // namespace

void ReadBmpExtent(ByteSource& stream, std::uint64_t maxPixels, THeldBytes& bytes, TReservation& held)
{
    Holder in{stream, bytes, held};
    TBmpHeader info;
    if (TakeHead(in, maxPixels, info))
        TakeData(in, info);
}

PictureInfo ReadBmpStreamRows(ByteSource& stream, const PixelBudget& budget, RowSink& sink, THeldBytes& bytes,
                              TReservation& held, std::size_t chunkBytes)
{
    bytes.Truncate(0);
    Holder in{stream, bytes, held};
    TBmpHeader header;
    const bool headed = TakeHead(in, std::min<std::uint64_t>(budget.pixels, kBmpMaxPixels), header);
    if (!headed || header.Rle()) {
        // Where RLE data end only decoding tells: they are held, and read as a file of the same bytes.
        if (headed)
            TakeData(in, header);
        return ReadBmpRows(MemorySource(bytes.Bytes()), budget, sink, chunkBytes);
    }
    PictureInfo info = InfoOf(header);
    CheckBudget(info, budget);
    sink.Begin(info);
    const std::size_t rowSize = header.RowSize();
    const std::size_t rows = std::clamp<std::size_t>(chunkBytes / rowSize, 1, std::size_t(header.height));
    info.extent = HandStreamedRows(header, stream, sink, bytes.Room(rowSize * rows, held, in.what));
    return info;
}
