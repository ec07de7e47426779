#include "BmpExtent.h"

#include "BmpInfo.h"

#include "core/Exception.h"
#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// Room for the longest header, masks and a full colour table; a gap before
// the pixel data beyond this is no picture anyone writes.
constexpr std::uint64_t kMostHeadBytes = std::uint64_t{1} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 16;

// Appends up to count bytes of the stream; false when it ended first.
bool Take(ByteSource& stream, std::vector<std::uint8_t>& bytes, std::uint64_t count)
{
    while (count > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
        const std::size_t had = bytes.size();
        TranslateBadAlloc([&] { bytes.resize(had + piece); });
        const std::size_t got = stream.Read(std::span(bytes).subspan(had));
        bytes.resize(had + got);
        if (got < piece)
            return false;
        count -= got;
    }
    return true;
}

// RLE data up to and with their end-of-picture marker, or to the stream's end.
void TakeRle(ByteSource& stream, std::vector<std::uint8_t>& bytes, bool rle4, std::uint64_t most)
{
    const std::uint64_t start = bytes.size();
    std::uint8_t op[2];
    while (bytes.size() - start < most) {
        if (!Take(stream, bytes, 2))
            return;
        std::copy(bytes.end() - 2, bytes.end(), op);
        if (op[0] != 0)
            continue;  // a run: count and colour
        switch (op[1]) {
        case 0:  // end of line
            break;
        case 1:  // end of picture
            return;
        case 2:  // delta: two more bytes
            if (!Take(stream, bytes, 2))
                return;
            break;
        default: {  // absolute: that many pixels, padded to a word
            const std::uint64_t n = op[1];
            const std::uint64_t data = rle4 ? (n + 1) / 2 : n;
            if (!Take(stream, bytes, data + (data & 1)))
                return;
        }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> ReadBmpExtent(ByteSource& stream, std::uint64_t maxPixels)
{
    std::vector<std::uint8_t> bytes;
    if (!Take(stream, bytes, kFileHeaderSize + 4))
        return bytes;
    const std::uint32_t offBits = LoadLE32(bytes.data() + 10);
    const std::uint32_t headerSize = LoadLE32(bytes.data() + kFileHeaderSize);
    if (headerSize < 12 || headerSize > kMostHeadBytes)
        return bytes;  // the reader refuses the header size
    // The colours-used field, where the header has it, sizes the table.
    Take(stream, bytes, std::min<std::uint64_t>(headerSize, 40) - 4);
    const std::uint64_t entries =
        headerSize >= 36 && bytes.size() >= kFileHeaderSize + 36 ? LoadLE32(bytes.data() + kFileHeaderSize + 32) : 0;
    // Headers, masks and table: to the pixel-data offset, or as far as the
    // table after the headers would reach, and one byte more, so the offset
    // lies inside what the probe sees, as in a file.
    const std::uint64_t table = std::min<std::uint64_t>(std::max<std::uint64_t>(entries, 256) * 4, kMostHeadBytes);
    const std::uint64_t head = std::max<std::uint64_t>(offBits, kFileHeaderSize + headerSize + 16 + table) + 1;
    Take(stream, bytes, std::min(head, kMostHeadBytes + 1) - bytes.size());
    // An offset past everything the stream holds is not honoured, as past the
    // end of a file; one far past the headers in a stream that goes on is no
    // picture anyone writes.
    if (head > kMostHeadBytes + 1 && bytes.size() > kMostHeadBytes)
        throw EDamaged("pixel data offset " + std::to_string(offBits) + " is far past the headers");
    const TBmpInfo info = ProbeBmp(MemorySource(bytes), maxPixels);
    if (info.dataOffset < bytes.size()) {
        // The table was shorter than a full one: give back what lies past the pixel-data start.
        stream.Unread(std::span(bytes).subspan(static_cast<std::size_t>(info.dataOffset)));
        bytes.resize(static_cast<std::size_t>(info.dataOffset));
    } else if (!Take(stream, bytes, info.dataOffset - bytes.size())) {
        return bytes;
    }
    const std::uint32_t imageSize = info.core ? 0 : LoadLE32(bytes.data() + kFileHeaderSize + 20);
    if (info.Rle() && imageSize == 0)
        TakeRle(stream, bytes, info.compression == kBiRle4, info.Pixels() * 2 + std::uint64_t(info.height) * 4 + 2);
    else
        Take(stream, bytes, info.Rle() ? imageSize : info.RowSize() * std::uint64_t(info.height));
    return bytes;
}
