#include "BmpRows.h"

#include "PixelColours.h"
#include "RowTo24Bit.h"

#include "core/Exception.h"
#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> Buffer(std::size_t size)
{
    return TranslateBadAlloc([&] { return std::vector<std::uint8_t>(size); });
}

// Pixel bytes the file holds, from the start of the pixel data.
std::uint64_t BytesHeld(const TBmpHeader& info)
{
    // Bit fields whose masks are all 0 make every pixel black: nothing to read.
    return info.masksBlack ? 0 : std::min(info.dataSize, std::uint64_t(info.RowSize()) * std::uint64_t(info.height));
}

TPixelDataExtent StraightExtent(const TBmpHeader& info)
{
    TPixelDataExtent extent;
    extent.needed = std::uint64_t(info.RowSize()) * std::uint64_t(info.height);
    // Bit fields whose masks are all 0 read nothing, but a file cut short is still cut short.
    extent.held = std::min(info.dataSize, extent.needed);
    extent.cutShort = extent.held != extent.needed;
    return extent;
}

// Layouts whose stored values a sink may take (see RowSink::TakesStored):
// palette indices, 16-bit words, and pixels whose bytes are the colour.
bool Storable(const TBmpHeader& info)
{
    return info.bitCount != 32 || info.masks.Plain();
}

// Takes rows as the file stores them, in the file's order, and hands them
// to the sink as it asks: converted to 24 bits, with alpha, or as stored.
class THandOut {
public:
    THandOut(const TBmpHeader& info, RowSink& sink) :
        info_(info), sink_(sink), rowSize_(info.RowSize()), alpha_(sink.WantsAlpha() && info.HasAlpha()),
        stored_(!alpha_ && Storable(info) && sink.TakesStored())
    {
        if (stored_) {
            if (info.bitCount <= 8)
                sink.StoredColours(info.bitCount, PaletteColours(info.palette));
            else if (info.bitCount == 16)
                sink.StoredColours(16, WordColours(info.masks));
            else
                sink.StoredColours(info.bitCount, {});
            return;
        }
        if (info.format != TPixelFormat::pf24bit) {
            convert_.emplace(info.format, info.palette, info.masks);
            target_ = sink.Target();
        }
        TranslateBadAlloc([&] {
            row_.resize(std::size_t(info.width) * 3 + 1);
            if (alpha_)
                alphaRow_.resize(std::size_t(info.width));
        });
    }

    // `count` rows from file row `first` on, RowSize() apart.
    void Rows(int first, int count, const std::uint8_t* rows)
    {
        const std::size_t bytes = std::size_t(info_.width) * 3;
        for (int j = 0; j < count; ++j) {
            const std::uint8_t* in = rows + std::size_t(j) * rowSize_;
            const int fileRow = first + j;
            const int y = info_.topDown ? fileRow : info_.height - 1 - fileRow;
            if (stored_) {
                sink_.StoredRow(y, {in, rowSize_});
                continue;
            }
            if (alpha_)
                AlphaOf(in);
            if (convert_) {
                // Into the sink's own raster where it lends one, saving a copy.
                std::uint8_t* out = target_.top != nullptr ? target_.top + y * target_.stride : row_.data();
                (*convert_)(in, out, info_.width);
                in = out;
            }
            if (alpha_)
                sink_.RowWithAlpha(y, {in, bytes}, alphaRow_);
            else
                sink_.Row(y, {in, bytes});
        }
    }

    // RLE: `count` rows from file row `first` on that the data never
    // touched; false when the sink wants them handed as rows.
    bool Blank(int first, int count)
    {
        return stored_ && sink_.BlankRows(info_.topDown ? first : info_.height - first - count, count);
    }

private:
    // The masked bits scaled to 0..255; any bit set keeps the pixel at least 1.
    void AlphaOf(const std::uint8_t* in)
    {
        const std::uint32_t mask = info_.alphaMask;
        const int shift = std::countr_zero(mask);
        const std::uint64_t most = mask >> shift;
        for (int x = 0; x < info_.width; ++x, in += 4) {
            const std::uint32_t a = (LoadLE32(in) & mask) >> shift;
            alphaRow_[std::size_t(x)] = a == 0 ? 0 : static_cast<std::uint8_t>(std::max<std::uint64_t>(1, a * 255 / most));
        }
    }

    const TBmpHeader& info_;
    RowSink& sink_;
    const std::size_t rowSize_;
    const bool alpha_;
    const bool stored_;
    std::optional<TRowTo24Bit> convert_;  // none: the rows are 24-bit already
    RowSink::Raster target_;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> alphaRow_;
};

// Uncompressed rows first .. first + count - 1, read into `buffer` as many
// whole rows at a time as fit; bytes the file lacks are 0.
void HandRowRange(const TBmpHeader& info, const ByteSource& source, THandOut& out, int first, int count,
                  std::span<std::uint8_t> buffer)
{
    const std::size_t rowSize = info.RowSize();
    const int chunkRows = static_cast<int>(std::min<std::size_t>(buffer.size() / rowSize, std::size_t(std::max(count, 1))));
    const std::uint64_t held = BytesHeld(info);
    for (int row = first; row < first + count; row += chunkRows) {
        const int rows = std::min(chunkRows, first + count - row);
        const std::uint64_t offset = std::uint64_t(row) * rowSize;
        const std::size_t bytes = rowSize * std::size_t(rows);
        const std::size_t want = offset < held ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes, held - offset)) : 0;
        const std::size_t got = want == 0 ? 0 : source.ReadAt(info.dataOffset + offset, buffer.data(), want);
        std::memset(buffer.data() + got, 0, bytes - got);
        out.Rows(row, rows, buffer.data());
    }
}

// Uncompressed rows in chunks that the threads claim in turn, each thread
// reading into its own buffer and handing to its own sink. A slow thread (a
// busy machine) only takes fewer chunks.
void HandStraight(const TBmpHeader& info, const ByteSource& source, std::span<RowSink* const> sinks, std::size_t chunkBytes)
{
    const std::size_t rowSize = info.RowSize();
    const int chunkRows = static_cast<int>(std::clamp<std::size_t>(chunkBytes / rowSize, 1, std::size_t(info.height)));
    const int chunks = (info.height + chunkRows - 1) / chunkRows;
    const int threads = static_cast<int>(std::clamp<std::size_t>(sinks.size(), 1, std::size_t(chunks)));
    std::atomic<int> next{0};
    auto work = [&](RowSink& sink) {
        THandOut out(info, sink);
        std::vector<std::uint8_t> buffer = Buffer(rowSize * std::size_t(chunkRows));
        for (int chunk = next++; chunk < chunks; chunk = next++) {
            const int first = chunk * chunkRows;
            HandRowRange(info, source, out, first, std::min(chunkRows, info.height - first), buffer);
        }
    };
    if (threads == 1) {
        work(*sinks[0]);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back([&, t] {
            try {
                work(*sinks[std::size_t(t)]);
            } catch (...) {
                failures[std::size_t(t)] = std::current_exception();
                next = chunks;  // the others stop at their next chunk
            }
        });
    try {
        work(*sinks[0]);
    } catch (...) {
        failures[0] = std::current_exception();
        next = chunks;
    }
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// RLE data read forward in chunks, so the compressed bytes are never all in memory.
class TRleBytes {
public:
    TRleBytes(const ByteSource& source, std::uint64_t offset, std::uint64_t size)
        : source_(source), offset_(offset), left_(size), chunk_(Buffer(std::min<std::uint64_t>(size, kChunk)))
    {
    }
    std::uint64_t Left() const noexcept { return left_; }
    // Only with Left() > 0.
    std::uint8_t Next()
    {
        if (at_ == filled_)
            Fill();
        --left_;
        return chunk_[at_++];
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;

    void Fill()
    {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk_.size()));
        filled_ = source_.ReadAt(offset_, chunk_.data(), want);
        if (filled_ < want)
            left_ = filled_;  // the file got shorter while we read it
        offset_ += filled_;
        at_ = 0;
    }

    const ByteSource& source_;
    std::uint64_t offset_;
    std::uint64_t left_;
    std::vector<std::uint8_t> chunk_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

// RLE data as a bounded state machine: runs and deltas past the end of a row
// are clipped, past the last row they end the decoding, and pixels that are
// never set keep index 0. Rows are finished in file order.
class TRleDecoder {
public:
    // Rows go to `out`, or with `lent` memory for the whole picture, straight into it.
    TRleDecoder(const TBmpHeader& info, const ByteSource& source, THandOut* out, std::uint8_t* lent)
        : out_(out), lent_(lent), width_(std::uint64_t(info.width)), height_(std::uint64_t(info.height)),
          rowSize_(info.RowSize()), rle4_(info.compression == kBiRle4),
          data_(source, info.dataOffset, info.dataSize)
    {
        if (lent_ == nullptr)
            row_ = Buffer(rowSize_);
    }

    TPixelDataExtent Run(std::uint64_t dataSize)
    {
        const bool ended = Decode();
        if (lent_ == nullptr)
            FinishRowsBefore(height_);
        return {dataSize, 0, !ended && y_ < height_, overrun_};
    }

private:
    // True when the data end with their end-of-picture marker.
    bool Decode()
    {
        while (y_ < height_ && data_.Left() >= 2) {
            const unsigned count = data_.Next();
            const unsigned value = data_.Next();
            if (count > 0) {
                // An encoded run: one byte repeated, or in RLE4 two nibbles alternating.
                RunEnds(x_ + count);
                const unsigned inRow = x_ < width_ ? static_cast<unsigned>(std::min<std::uint64_t>(count, width_ - x_)) : 0;
                for (unsigned k = 0; k < inRow; ++k)
                    Put(static_cast<std::uint8_t>(rle4_ ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value));
                x_ += count - inRow;
                continue;
            }
            switch (value) {
            case 0:  // end of line
                MoveTo(0, y_ + 1);
                break;
            case 1:  // end of bitmap
                return true;
            case 2: {  // delta: move right and up (further on in the file's rows)
                if (data_.Left() < 2)
                    return false;
                const unsigned dx = data_.Next();
                const unsigned dy = data_.Next();
                // Landing on the row after the last, at its start, is where the data end anyway.
                if (x_ + dx > width_ || y_ + dy > height_ || (y_ + dy == height_ && x_ + dx > 0))
                    Overran("an RLE delta moves past the picture");
                MoveTo(x_ + dx, y_ + dy);
                break;
            }
            default: {  // absolute: `value` literal pixels, padded to a 16-bit boundary
                const unsigned bytes = rle4_ ? (value + 1) / 2 : value;
                if (bytes > data_.Left())
                    return false;
                RunEnds(x_ + value);
                std::uint8_t byte = 0;
                for (unsigned k = 0; k < value; ++k) {
                    if (!rle4_ || k % 2 == 0)
                        byte = data_.Next();
                    Put(static_cast<std::uint8_t>(rle4_ ? (k % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte));
                }
                if (bytes % 2 != 0 && data_.Left() > 0)
                    data_.Next();
                break;
            }
            }
        }
        // Pixels after the last row run past the picture; an end of line or of bitmap there is as writers end.
        if (y_ >= height_ && data_.Left() >= 2) {
            const unsigned count = data_.Next();
            const unsigned value = data_.Next();
            if (count > 0 || value >= 2)
                Overran("RLE data run past the last row");
            return value == 1 && count == 0;
        }
        return false;
    }

    // A run ending at `end` in its row: past the row's end is clipped and
    // noted. RLE4 data fill whole bytes, so a run may end a pixel past an odd width.
    void RunEnds(std::uint64_t end)
    {
        if (end > (rle4_ ? width_ + width_ % 2 : width_) && y_ < height_)
            Overran("RLE data run past the end of row " + std::to_string(y_ + 1));
    }

    void Overran(const std::string& what)
    {
        if (overrun_.empty())
            overrun_ = what;
    }

    std::uint8_t* Row() { return lent_ != nullptr ? lent_ + y_ * rowSize_ : row_.data(); }

    void Put(std::uint8_t index)
    {
        if (x_ < width_) {
            touched_ = true;
            std::uint8_t* row = Row();
            if (!rle4_)
                row[x_] = index;
            else if (x_ % 2 == 0)
                row[x_ / 2] = static_cast<std::uint8_t>((row[x_ / 2] & 0x0F) | (index << 4));
            else
                row[x_ / 2] = static_cast<std::uint8_t>((row[x_ / 2] & 0xF0) | (index & 0x0F));
        }
        ++x_;
    }

    void MoveTo(std::uint64_t x, std::uint64_t y)
    {
        if (lent_ == nullptr && y != y_)
            FinishRowsBefore(std::min(y, height_));
        x_ = x;
        y_ = y;
    }

    // Hands the row being decoded and every row before `end` that the data
    // skipped; the buffer is left clear for the next row. Rows the data never
    // touched go to the sink as blank where it takes them so, so that what a
    // few bytes of deltas and line ends cost does not grow with the width.
    void FinishRowsBefore(std::uint64_t end)
    {
        while (finished_ < end) {
            const bool current = finished_ == y_;
            if (!current || !touched_) {
                const std::uint64_t stop = y_ > finished_ && y_ < end ? y_ : end;
                const std::uint64_t blank = current ? 1 : stop - finished_;
                if (out_->Blank(static_cast<int>(finished_), static_cast<int>(blank))) {
                    finished_ += blank;
                    continue;
                }
            }
            out_->Rows(static_cast<int>(finished_), 1, row_.data());
            if (current && touched_) {
                std::fill(row_.begin(), row_.end(), std::uint8_t{0});
                touched_ = false;
            }
            ++finished_;
        }
    }

    THandOut* const out_;
    std::uint8_t* const lent_;
    const std::uint64_t width_;
    const std::uint64_t height_;
    const std::size_t rowSize_;
    const bool rle4_;
    TRleBytes data_;
    std::vector<std::uint8_t> row_;
    std::uint64_t x_ = 0;
    std::uint64_t y_ = 0;         // rows in file order
    std::uint64_t finished_ = 0;  // rows handed to the sink so far (without lent memory)
    bool touched_ = false;        // the row being decoded has a pixel set
    std::string overrun_;         // the first run or delta past the row or the picture
};

}  // namespace

PictureInfo InfoOf(const TBmpHeader& header)
{
    PictureInfo info;
    info.format = PictureFormat::Bmp;
    info.width = header.width;
    info.height = header.height;
    info.bitDepth = header.bitCount;
    info.colour = header.bitCount <= 8 ? "palette" : "rgb";
    info.rle = header.Rle();
    if (!info.rle)
        info.extent = StraightExtent(header);
    return info;
}

TPixelDataExtent HandBmpRows(const TBmpHeader& header, const ByteSource& source, std::span<RowSink* const> sinks,
                             std::size_t chunkBytes)
{
    if (header.Rle()) {
        THandOut out(header, *sinks[0]);
        return TRleDecoder(header, source, &out, nullptr).Run(header.dataSize);
    }
    HandStraight(header, source, sinks, chunkBytes);
    return StraightExtent(header);
}

TPixelDataExtent HandStreamedRows(const TBmpHeader& header, ByteSource& stream, RowSink& sink, std::span<std::uint8_t> room)
{
    THandOut out(header, sink);
    const std::size_t rowSize = header.RowSize();
    const int chunkRows = static_cast<int>(std::min<std::size_t>(room.size() / rowSize, std::size_t(header.height)));
    std::uint64_t got = 0;
    bool ended = false;
    for (int row = 0; row < header.height; row += chunkRows) {
        const int rows = std::min(chunkRows, header.height - row);
        const std::size_t bytes = rowSize * std::size_t(rows);
        const std::size_t n = ended ? 0 : stream.Read(room.first(bytes));
        ended = ended || n < bytes;
        got += n;
        // Bit fields whose masks are all 0 are black, whatever the data hold.
        const std::size_t kept = header.masksBlack ? 0 : n;
        std::memset(room.data() + kept, 0, bytes - kept);
        out.Rows(row, rows, room.data());
    }
    TPixelDataExtent extent;
    extent.needed = std::uint64_t(rowSize) * std::uint64_t(header.height);
    extent.held = got;
    extent.cutShort = got != extent.needed;
    return extent;
}

TPixelDataExtent ReadBmpPixels(const TBmpHeader& header, const ByteSource& source, std::uint8_t* rows)
{
    if (header.Rle())
        return TRleDecoder(header, source, nullptr, rows).Run(header.dataSize);
    // The file's rows go straight in, in one piece; bytes it lacks stay 0.
    source.ReadAt(header.dataOffset, rows, static_cast<std::size_t>(BytesHeld(header)));
    return StraightExtent(header);
}
