#include "WriteBmpRowsAs24Bit.h"

#include "RowTo24Bit.h"
#include "WriteBmp.h"

#include "core/OutOfResources.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The facts of the raster that reading and converting the picture leave: a
// 24-bit picture keeps its own; any other becomes a bottom-up picture
// without resolutions, colours-important or palette, keeping the core mark.
TBmpFacts FactsAs24Bit(const TBmpInfo& info)
{
    if (info.format == TPixelFormat::pf24bit)
        return {info.width, info.height, info.topDown, info.core, info.xPelsPerMeter, info.yPelsPerMeter,
                info.clrImportant, info.palette};
    return {info.width, info.height, false, info.core, 0, 0, 0, {}};
}

// Takes rows in file order and writes them, as 24-bit rows, where the output holds them.
class TOutputRowsSink final : public TBmpRowSink {
public:
    TOutputRowsSink(const TBmpInfo& info, const TBmpHeaders& headers, int fd)
        : fd_(fd), width_(info.width), height_(info.height), sameOrder_(info.topDown == headers.topDown),
          pixelsAt_(headers.pixelsAt), inRowSize_(info.RowSize()),
          outRowSize_(TBitmap::RowSizeFor(TPixelFormat::pf24bit, info.width))
    {
        if (info.format != TPixelFormat::pf24bit)
            convert_.emplace(info.format, info.palette, info.masks);
    }

    void Rows(int first, int count, const std::uint8_t* rows) override
    {
        // File row i lands on output row i, or on height - 1 - i when the
        // picture turns over; either way the block stays in one piece.
        const int firstOut = sameOrder_ ? first : height_ - first - count;
        const std::uint64_t at = pixelsAt_ + std::uint64_t(firstOut) * outRowSize_;
        if (sameOrder_ && !convert_) {
            WriteAllAt(fd_, at, {rows, inRowSize_ * std::size_t(count)});
            return;
        }
        const std::size_t bytes = outRowSize_ * std::size_t(count);
        if (out_.size() < bytes)
            TranslateBadAlloc([&] { out_.resize(bytes); });  // the padding stays 0
        for (int j = 0; j < count; ++j) {
            const std::uint8_t* in = rows + std::size_t(j) * inRowSize_;
            std::uint8_t* out = out_.data() + std::size_t(sameOrder_ ? j : count - 1 - j) * outRowSize_;
            if (convert_)
                (*convert_)(in, out, width_);
            else
                std::memcpy(out, in, outRowSize_);
        }
        WriteAllAt(fd_, at, {out_.data(), bytes});
    }

private:
    const int fd_;
    const int width_;
    const int height_;
    const bool sameOrder_;
    const std::uint64_t pixelsAt_;
    const std::size_t inRowSize_;
    const std::size_t outRowSize_;
    std::optional<TRowTo24Bit> convert_;  // none: the rows are 24-bit already
    std::vector<std::uint8_t> out_;
};

}  // namespace

TBmpRowsRead WriteBmpRowsAs24Bit(const TBmpInfo& info, const ByteSource& source, int fd)
{
    const TBmpHeaders headers = BmpHeaders(FactsAs24Bit(info));
    std::uint64_t at = 0;
    for (const std::vector<std::uint8_t>* part : {&headers.fileHeader, &headers.infoHeader, &headers.colourTable}) {
        WriteAllAt(fd, at, *part);
        at += part->size();
    }
    TOutputRowsSink sink(info, headers, fd);
    return ReadBmpRows(info, source, sink);
}
