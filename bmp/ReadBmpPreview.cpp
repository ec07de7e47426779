#include "ReadBmpPreview.h"

#include "BmpRows.h"
#include "PixelColours.h"

#include "core/OutOfResources.h"
#include "core/Exception.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Sampled pixels closer than this in a row are read in one piece; farther
// apart, the bytes between them are skipped. No piece is longer than kPiece.
constexpr std::size_t kGap = 4096;
constexpr std::size_t kPiece = 64 * 1024;

template <typename T>
void Allocate(std::vector<T>& v, std::size_t n)
{
    TranslateBadAlloc([&] { v.resize(n); });
}

// The colour of pixel x of a row as the file stores it, as the converter has it.
class TPixelColour {
public:
    explicit TPixelColour(const TBmpInfo& info)
        : bits_(info.bitCount), palette_(PaletteColours(info.palette)),
          plain32_(info.masksBlack || info.masks.Plain()),
          fields_(info.bitCount == 16 ? Masks16(info.masksBlack ? TColorMasks{} : info.masks) : info.masks)
    {
    }

    // Where pixel x's bytes start in its row, and how many there are.
    std::size_t Offset(std::size_t x) const { return x * std::size_t(bits_) / 8; }
    std::size_t Bytes() const { return bits_ < 8 ? 1 : std::size_t(bits_) / 8; }

    // p points at the pixel's first byte.
    TPackedBgr operator()(const std::uint8_t* p, std::size_t x) const
    {
        switch (bits_) {
        case 24:
            return PackBgr(p[0], p[1], p[2]);
        case 32:
            if (plain32_)
                return PackBgr(p[0], p[1], p[2]);
            return fields_(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        case 16:
            return fields_(static_cast<std::uint32_t>(p[0] | p[1] << 8));
        default: {
            // Pixels sit in each byte from the high bits down.
            const std::size_t perByte = 8 / std::size_t(bits_);
            const unsigned shift = 8 - bits_ - bits_ * static_cast<unsigned>(x % perByte);
            return palette_[(p[0] >> shift) & ((1u << bits_) - 1)];
        }
        }
    }

private:
    int bits_;
    TPaletteColours palette_;
    bool plain32_;
    TBitFieldColour fields_;
};

// A run of sampled columns whose bytes are read in one piece.
struct TPiece {
    std::size_t start = 0;  // bytes from the row's start
    std::size_t end = 0;
    int firstColumn = 0;
    int endColumn = 0;
};

std::vector<TPiece> PlanPieces(const TPreviewSampling& sampling, const TPixelColour& colour)
{
    std::vector<TPiece> pieces;
    for (int x = 0; x < sampling.width; ++x) {
        const std::size_t start = colour.Offset(std::size_t(sampling.SourceColumn(x)));
        const std::size_t end = start + colour.Bytes();
        if (!pieces.empty() && start <= pieces.back().end + kGap && end - pieces.back().start <= kPiece) {
            pieces.back().end = std::max(pieces.back().end, end);
            pieces.back().endColumn = x + 1;
        } else {
            pieces.push_back({start, end, x, x + 1});
        }
    }
    return pieces;
}

void PreviewStraight(const TBmpInfo& info, const ByteSource& source, TBmpPreview& preview)
{
    const TPreviewSampling& sampling = preview.sampling;
    const TPixelColour colour(info);
    const std::vector<TPiece> pieces = PlanPieces(sampling, colour);
    const std::uint64_t rowSize = info.RowSize();
    const TBmpRowsRead held = StraightRowsHeld(info);
    // Bit fields whose masks are all 0 hold no data: their pixels are 0.
    const std::uint64_t bytesHeld = info.masksBlack ? 0 : held.bytesHeld;
    std::vector<std::uint8_t> buffer, zeros;
    Allocate(buffer, kPiece);
    Allocate(zeros, kPiece);
    std::vector<std::size_t> columns;
    Allocate(columns, std::size_t(sampling.width));
    for (int x = 0; x < sampling.width; ++x)
        columns[std::size_t(x)] = std::size_t(sampling.SourceColumn(x));
    for (int y = 0; y < sampling.height; ++y) {
        const int top = sampling.SourceRow(y);
        const std::uint64_t fileRow = info.topDown ? std::uint64_t(top) : std::uint64_t(info.height - 1 - top);
        TPackedBgr* out = preview.pixels.data() + std::size_t(y) * std::size_t(sampling.width);
        for (const TPiece& piece : pieces) {
            const std::uint64_t at = fileRow * rowSize + piece.start;
            const std::size_t bytes = piece.end - piece.start;
            const std::size_t want = at < bytesHeld ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes, bytesHeld - at)) : 0;
            // Past the file's data every byte is 0: nothing to read or clear.
            const std::uint8_t* bytesRead = zeros.data();
            if (want != 0) {
                const std::size_t got = source.ReadAt(info.dataOffset + at, buffer.data(), want);
                std::memset(buffer.data() + got, 0, bytes - got);
                bytesRead = buffer.data();
            }
            for (int x = piece.firstColumn; x < piece.endColumn; ++x) {
                const std::size_t column = columns[std::size_t(x)];
                out[x] = colour(bytesRead + colour.Offset(column) - piece.start, column);
            }
        }
    }
}

// RLE rows come one at a time, in file order; the sampled ones are kept.
class TPreviewSink final : public TBmpRowSink {
public:
    TPreviewSink(const TBmpInfo& info, TBmpPreview& preview) : info_(info), preview_(preview), colour_(info) {}

    void Rows(int first, int count, const std::uint8_t* rows) override
    {
        const TPreviewSampling& sampling = preview_.sampling;
        for (int r = first; r < first + count; ++r, rows += info_.RowSize()) {
            const int top = info_.topDown ? r : info_.height - 1 - r;
            // Source rows rise with preview rows; find the preview rows that show this one.
            int low = 0, high = sampling.height;
            while (low < high) {
                const int mid = (low + high) / 2;
                if (sampling.SourceRow(mid) < top)
                    low = mid + 1;
                else
                    high = mid;
            }
            for (int y = low; y < sampling.height && sampling.SourceRow(y) == top; ++y) {
                TPackedBgr* out = preview_.pixels.data() + std::size_t(y) * std::size_t(sampling.width);
                for (int x = 0; x < sampling.width; ++x) {
                    const std::size_t column = std::size_t(sampling.SourceColumn(x));
                    out[x] = colour_(rows + colour_.Offset(column), column);
                }
            }
        }
    }

private:
    const TBmpInfo& info_;
    TBmpPreview& preview_;
    TPixelColour colour_;
};

}  // namespace

TBmpPreview ReadBmpPreview(const ByteSource& source, std::uint64_t maxPixels, int limit)
{
    TBmpPreview preview;
    if (source.Size() == 0)
        return preview;  // an empty file is an empty picture, as the reader has it
    const TBmpInfo info = ProbeBmp(source, maxPixels);
    preview.pictureWidth = info.width;
    preview.pictureHeight = info.height;
    preview.sampling = PreviewSampling(info.width, info.height, limit);
    Allocate(preview.pixels, std::size_t(preview.sampling.width) * std::size_t(preview.sampling.height));
    if (info.Rle()) {
        TPreviewSink sink(info, preview);
        ReadBmpRows(info, source, sink);
    } else {
        PreviewStraight(info, source, preview);
    }
    return preview;
}

TBmpPreview ReadBmpPreviewFile(const std::string& path, std::uint64_t maxPixels, int limit)
{
    return ReadBmpPreview(FileSource(path), maxPixels, limit);
}
