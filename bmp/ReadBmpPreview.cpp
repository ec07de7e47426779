#include "ReadBmpPreview.h"

#include "BmpHeader.h"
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
    explicit TPixelColour(const TBmpHeader& info)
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

// A preview row of packed colours handed to the sink as Blue, Green, Red.
void HandRow(RowSink& sink, int y, const std::vector<TPackedBgr>& colours, std::vector<std::uint8_t>& bgr)
{
    for (std::size_t x = 0; x < colours.size(); ++x) {
        bgr[3 * x] = ChannelOf(colours[x], 0);
        bgr[3 * x + 1] = ChannelOf(colours[x], 1);
        bgr[3 * x + 2] = ChannelOf(colours[x], 2);
    }
    sink.Row(y, bgr);
}

void PreviewStraight(const TBmpHeader& info, const ByteSource& source, const TPreviewSampling& sampling, RowSink& sink)
{
    const TPixelColour colour(info);
    const std::vector<TPiece> pieces = PlanPieces(sampling, colour);
    const std::uint64_t rowSize = info.RowSize();
    // Bit fields whose masks are all 0 hold no data: their pixels are 0.
    const std::uint64_t bytesHeld = info.masksBlack ? 0 : InfoOf(info).extent.held;
    std::vector<std::uint8_t> buffer, zeros, bgr;
    std::vector<TPackedBgr> out;
    Allocate(buffer, kPiece);
    Allocate(zeros, kPiece);
    Allocate(out, std::size_t(sampling.width));
    Allocate(bgr, 3 * std::size_t(sampling.width));
    std::vector<std::size_t> columns;
    Allocate(columns, std::size_t(sampling.width));
    for (int x = 0; x < sampling.width; ++x)
        columns[std::size_t(x)] = std::size_t(sampling.SourceColumn(x));
    for (int y = 0; y < sampling.height; ++y) {
        const int top = sampling.SourceRow(y);
        const std::uint64_t fileRow = info.topDown ? std::uint64_t(top) : std::uint64_t(info.height - 1 - top);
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
                out[std::size_t(x)] = colour(bytesRead + colour.Offset(column) - piece.start, column);
            }
        }
        HandRow(sink, y, out, bgr);
    }
}

// RLE rows come one at a time, in file order, as stored (RLE pictures have
// a palette); the sampled ones go on as preview rows.
class TSampledRows final : public RowSink {
public:
    TSampledRows(const TBmpHeader& info, const TPreviewSampling& sampling, RowSink& sink) :
        sampling_(sampling), sink_(sink), colour_(info)
    {
        Allocate(out_, std::size_t(sampling.width));
        Allocate(bgr_, 3 * std::size_t(sampling.width));
    }

    void Begin(const PictureInfo&) override {}
    void Row(int, std::span<const std::uint8_t>) override {}
    bool TakesStored() const override { return true; }

    void StoredRow(int top, std::span<const std::uint8_t> values) override
    {
        // Source rows rise with preview rows; find the preview rows that show this one.
        int low = 0, high = sampling_.height;
        while (low < high) {
            const int mid = (low + high) / 2;
            if (sampling_.SourceRow(mid) < top)
                low = mid + 1;
            else
                high = mid;
        }
        for (int y = low; y < sampling_.height && sampling_.SourceRow(y) == top; ++y) {
            for (int x = 0; x < sampling_.width; ++x) {
                const std::size_t column = std::size_t(sampling_.SourceColumn(x));
                out_[std::size_t(x)] = colour_(values.data() + colour_.Offset(column), column);
            }
            HandRow(sink_, y, out_, bgr_);
        }
    }

private:
    const TPreviewSampling& sampling_;
    RowSink& sink_;
    TPixelColour colour_;
    std::vector<TPackedBgr> out_;
    std::vector<std::uint8_t> bgr_;
};

}  // namespace

PictureInfo ReadBmpPreview(const ByteSource& source, const PixelBudget& budget, RowSink& sink, int limit)
{
    PictureInfo info;
    info.format = PictureFormat::Bmp;
    if (source.Size() == 0)
        return info;  // an empty file is an empty picture, as the reader has it
    const TBmpHeader header = ParseBmpHeader(source, budget.pixels);
    info = InfoOf(header);
    CheckBudget(info, budget);
    const TPreviewSampling sampling = PreviewSampling(header.width, header.height, limit);
    PictureInfo shown = info;
    shown.width = sampling.width;
    shown.height = sampling.height;
    sink.Begin(shown);
    if (header.Rle()) {
        TSampledRows rows(header, sampling, sink);
        RowSink* const sinks[] = {&rows};
        info.extent = HandBmpRows(header, source, sinks, kBmpRowChunk);
    } else {
        PreviewStraight(header, source, sampling, sink);
    }
    return info;
}
