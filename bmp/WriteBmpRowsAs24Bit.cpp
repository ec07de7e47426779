#include "WriteBmpRowsAs24Bit.h"

#include "BmpHeader.h"
#include "BmpRows.h"
#include "WriteBmp.h"

#include "core/OutOfResources.h"
#include "core/RowSink.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The facts of the raster that reading and converting the picture leave: a
// 24-bit picture keeps its own; any other becomes a bottom-up picture
// without resolutions, colours-important or palette, keeping the core mark.
TBmpFacts FactsAs24Bit(const TBmpHeader& info)
{
    if (info.format == TPixelFormat::pf24bit)
        return {info.width, info.height, info.topDown, info.core, info.xPelsPerMeter, info.yPelsPerMeter,
                info.clrImportant, info.palette};
    return {info.width, info.height, false, info.core, 0, 0, 0, {}};
}

// Takes 24-bit rows in the file's order and writes them in blocks where the
// output holds them. File row i lands on output row i, or on height - 1 - i
// when the picture turns over; either way a block of rows stays in one piece.
class TOutputRows final : public RowSink {
public:
    TOutputRows(const TBmpHeader& info, const TBmpHeaders& headers, int fd) :
        fd_(fd), stored_(info.format == TPixelFormat::pf24bit), height_(info.height), outTopDown_(headers.topDown), sameOrder_(info.topDown == headers.topDown),
        pixelsAt_(headers.pixelsAt), rowSize_(TBitmap::RowSizeFor(TPixelFormat::pf24bit, info.width)),
        blockRows_(static_cast<int>(std::clamp<std::size_t>(kBmpRowChunk / rowSize_, 1, std::size_t(info.height))))
    {
        // The padding stays 0.
        TranslateBadAlloc([&] { block_.resize(rowSize_ * std::size_t(blockRows_)); });
    }

    void Begin(const PictureInfo&) override {}
    // A 24-bit picture's rows are written as the file holds them, padding included.
    bool TakesStored() const override { return stored_; }
    void StoredRow(int y, std::span<const std::uint8_t> row) override { Row(y, row); }

    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        const int at = outTopDown_ ? y : height_ - 1 - y;
        if (count_ == 0)
            start_ = at;
        // Ascending rows fill the block from its start, descending ones from its end.
        const int slot = sameOrder_ ? count_ : blockRows_ - 1 - count_;
        std::memcpy(block_.data() + std::size_t(slot) * rowSize_, bgr.data(), bgr.size());
        if (++count_ == blockRows_)
            Flush();
    }

    void Flush()
    {
        if (count_ == 0)
            return;
        const int first = sameOrder_ ? start_ : start_ - count_ + 1;
        const std::size_t from = sameOrder_ ? 0 : std::size_t(blockRows_ - count_) * rowSize_;
        WriteAllAt(fd_, pixelsAt_ + std::uint64_t(first) * rowSize_, {block_.data() + from, rowSize_ * std::size_t(count_)});
        count_ = 0;
    }

private:
    const int fd_;
    const bool stored_;
    const int height_;
    const bool outTopDown_;
    const bool sameOrder_;
    const std::uint64_t pixelsAt_;
    const std::size_t rowSize_;
    const int blockRows_;
    std::vector<std::uint8_t> block_;
    int count_ = 0;  // rows in the block
    int start_ = 0;  // the output row of the block's first row given
};

}  // namespace

PictureInfo WriteBmpRowsAs24Bit(const ByteSource& source, const PixelBudget& budget, int fd)
{
    const TBmpHeader header = ParseBmpHeader(source, budget.pixels);
    PictureInfo info = InfoOf(header);
    CheckBudget(info, budget);
    const TBmpHeaders headers = BmpHeaders(FactsAs24Bit(header));
    std::uint64_t at = 0;
    for (const std::vector<std::uint8_t>* part : {&headers.fileHeader, &headers.infoHeader, &headers.colourTable}) {
        WriteAllAt(fd, at, *part);
        at += part->size();
    }
    TOutputRows rows(header, headers, fd);
    RowSink* const sinks[] = {&rows};
    info.extent = HandBmpRows(header, source, sinks, kBmpRowChunk);
    rows.Flush();
    return info;
}
