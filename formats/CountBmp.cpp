#include "CountBmp.h"

#include "analysis/Channel.h"
#include "bmp/PixelColours.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace {

// Turns the file's rows into the counts' calls, by the picture's depth.
class TCountSink final : public TBmpRowSink {
public:
    TCountSink(const TBmpInfo& info, TExactCounts& counts)
        : info_(info), counts_(counts), rowSize_(info.RowSize()),
          bitFields_(info.bitCount == 32 && !info.masksBlack && !info.masks.Plain()), colourOf_(info.masks)
    {
        if (bitFields_)
            converted_.resize(std::size_t(info.width) * 3 + 1);
    }

    void Rows(int, int count, const std::uint8_t* rows) override
    {
        const std::size_t width = std::size_t(info_.width);
        for (int r = 0; r < count; ++r, rows += rowSize_) {
            switch (info_.bitCount) {
            case 24:
                counts_.AddPixels(rows, width, 3);
                break;
            case 32:
                if (bitFields_)
                    AddBitFields(rows);
                else
                    counts_.AddPixels(rows, width, 4);  // blue, green, red and an unused byte
                break;
            case 16:
                counts_.AddWords(rows, width);
                break;
            default:
                counts_.AddIndices(rows, width, info_.bitCount);
            }
        }
    }

    bool BlankRows(int, int count) override
    {
        counts_.AddIndexCount(0, std::uint64_t(count) * std::uint64_t(info_.width));
        return true;
    }

private:
    // Each pixel through the converter's own rule, then counted as 24-bit.
    void AddBitFields(const std::uint8_t* row)
    {
        std::uint8_t* out = converted_.data();
        for (int x = 0; x < info_.width; ++x) {
            const std::uint8_t* p = row + 4 * std::size_t(x);
            const TPackedBgr colour = colourOf_(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
            out[3 * x] = ChannelOf(colour, 0);
            out[3 * x + 1] = ChannelOf(colour, 1);
            out[3 * x + 2] = ChannelOf(colour, 2);
        }
        counts_.AddPixels(out, std::size_t(info_.width), 3);
    }

    const TBmpInfo& info_;
    TExactCounts& counts_;
    const std::size_t rowSize_;
    const bool bitFields_;
    const TBitFieldColour colourOf_;
    std::vector<std::uint8_t> converted_;
};

// Values counted by index or by 16-bit value go onto their cells.
void Project(const TBmpInfo& info, TExactCounts& counts)
{
    if (info.bitCount <= 8) {
        counts.ProjectIndices(PaletteColours(info.palette));
    } else if (info.bitCount == 16) {
        // Masks that are all 0 read as black data, so any layout gives black.
        counts.ProjectWords(WordColours(info.masksBlack ? TColorMasks{} : info.masks));
    }
}

// Uncompressed rows in chunks that the threads claim in turn, each thread
// reading into its own buffer and counting into its own table; the tables
// are added at the end. A slow thread (a busy machine) only takes fewer chunks.
void CountStraight(const TBmpInfo& info, const ByteSource& source, TExactCounts& counts, TCountOptions options)
{
    const std::size_t rowSize = info.RowSize();
    const int chunkRows = static_cast<int>(std::clamp<std::size_t>(options.chunkBytes / rowSize, 1, std::size_t(info.height)));
    const int chunks = (info.height + chunkRows - 1) / chunkRows;
    const int threads = std::clamp(options.threads > 0 ? options.threads : 2, 1, std::max(chunks, 1));
    std::atomic<int> next{0};
    auto work = [&](TExactCounts& into) {
        std::vector<std::uint8_t> buffer(rowSize * std::size_t(chunkRows));
        TCountSink sink(info, into);
        for (int chunk = next++; chunk < chunks; chunk = next++) {
            const int first = chunk * chunkRows;
            ReadBmpRowRange(info, source, sink, first, std::min(chunkRows, info.height - first), buffer);
        }
    };
    if (threads == 1) {
        work(counts);
        return;
    }
    std::vector<TExactCounts> others(std::size_t(threads - 1), TExactCounts(counts.Planes()));
    std::vector<std::exception_ptr> failures(others.size());
    std::vector<std::thread> helpers;
    for (std::size_t t = 0; t < others.size(); ++t)
        helpers.emplace_back([&, t] {
            try {
                work(others[t]);
            } catch (...) {
                failures[t] = std::current_exception();
                next = chunks;  // the others stop at their next chunk
            }
        });
    std::exception_ptr failure;
    try {
        work(counts);
    } catch (...) {
        failure = std::current_exception();
        next = chunks;
    }
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& f : failures)
        if (f && !failure)
            failure = f;
    if (failure)
        std::rethrow_exception(failure);
    for (const TExactCounts& other : others)
        counts.Merge(other);
}

}  // namespace

TBmpCount CountBmp(const ByteSource& source, Channel x, Channel y, std::uint64_t maxPixels, TCountOptions options)
{
    return CountBmp(source, MapPlanes{PlaneOf(x), PlaneOf(y)}, maxPixels, options);
}

TBmpCount CountBmp(const ByteSource& source, const MapPlanes& planes, std::uint64_t maxPixels, TCountOptions options)
{
    TBmpCount result{TBmpInfo{}, TBmpRowsRead{}, TExactCounts(planes)};
    if (source.Size() == 0)
        return result;  // an empty file is an empty picture, as the reader has it
    result.info = ProbeBmp(source, maxPixels);
    const TBmpInfo& info = result.info;
    if (info.Rle()) {
        TCountSink sink(info, result.counts);
        result.rowsRead = ReadBmpRows(info, source, sink, options.chunkBytes);
    } else {
        result.rowsRead = StraightRowsHeld(info);
        CountStraight(info, source, result.counts, options);
    }
    Project(info, result.counts);
    return result;
}

TBmpCount CountBmpFile(const std::string& path, Channel x, Channel y, std::uint64_t maxPixels, TCountOptions options)
{
    return CountBmp(FileSource(path), x, y, maxPixels, options);
}
