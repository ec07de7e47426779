#include "CountBmp.h"

#include "bmp/BmpExtent.h"
#include "bmp/ReadBmp.h"

#include <algorithm>
#include <vector>

namespace {

// Counts rows as the reader hands them: stored values into the counters by
// value, colours (bit fields, 24-bit) as they are.
class TCountSink final : public RowSink {
public:
    TCountSink(TExactCounts& counts, bool skipTransparent) : counts_(counts), rows_(counts, skipTransparent) {}

    void Begin(const PictureInfo& info) override
    {
        width_ = std::size_t(info.width);
        rows_.Begin(info);
    }
    void Row(int y, std::span<const std::uint8_t> bgr) override { rows_.Row(y, bgr); }
    bool WantsAlpha() const override { return rows_.WantsAlpha(); }
    void RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> alpha) override
    {
        rows_.RowWithAlpha(y, bgr, alpha);
    }

    bool TakesStored() const override { return true; }
    void StoredColours(int bits, std::span<const TPackedBgr> colours) override
    {
        bits_ = bits;
        colours_.assign(colours.begin(), colours.end());
    }
    void StoredRow(int, std::span<const std::uint8_t> values) override
    {
        if (bits_ >= 24)
            counts_.AddPixels(values.data(), width_, bits_ / 8);  // blue, green, red (and an unused byte)
        else if (bits_ == 16)
            counts_.AddWords(values.data(), width_);
        else
            counts_.AddIndices(values.data(), width_, bits_);
    }
    bool BlankRows(int, int count) override
    {
        counts_.AddIndexCount(0, std::uint64_t(count) * width_);
        return true;
    }

    // Values counted by index or by 16-bit value go onto their cells.
    void Project(TExactCounts& counts) const
    {
        if (bits_ <= 8 && bits_ > 0)
            counts.ProjectIndices(colours_);
        else if (bits_ == 16)
            counts.ProjectWords(colours_);
    }
    std::uint64_t Skipped() const noexcept { return rows_.Skipped(); }

private:
    TExactCounts& counts_;
    TCountingSink rows_;
    std::size_t width_ = 0;
    int bits_ = 0;  // of the stored values; 0 when colours come
    std::vector<TPackedBgr> colours_;
};

}  // namespace

PictureInfo CountBmp(const ByteSource& source, const PixelBudget& budget, TExactCounts& counts, TCountOptions options)
{
    // Each thread counts into a table of its own; the tables are added at the end.
    const std::size_t threads = std::size_t(std::max(options.threads > 0 ? options.threads : 2, 1));
    std::vector<TExactCounts> others(threads - 1, TExactCounts(counts.Planes()));
    std::vector<TCountSink> sinks;
    sinks.reserve(threads);
    sinks.emplace_back(counts, options.skipTransparent);
    for (TExactCounts& other : others)
        sinks.emplace_back(other, options.skipTransparent);
    std::vector<RowSink*> each;
    for (TCountSink& sink : sinks)
        each.push_back(&sink);
    PictureInfo info = ReadBmpRows(source, budget, each, options.chunkBytes);
    for (const TExactCounts& other : others)
        counts.Merge(other);
    // Every thread that read saw the same stored colours; the first always reads.
    sinks.front().Project(counts);
    for (const TCountSink& sink : sinks)
        info.skipped += sink.Skipped();
    return info;
}

PictureInfo CountBmpStream(ByteSource& stream, const PixelBudget& budget, TExactCounts& counts, THeldBytes& bytes,
                           TReservation& held, TCountOptions options)
{
    TCountSink sink(counts, options.skipTransparent);
    PictureInfo info = ReadBmpStreamRows(stream, budget, sink, bytes, held, options.chunkBytes);
    sink.Project(counts);
    info.skipped += sink.Skipped();
    return info;
}
