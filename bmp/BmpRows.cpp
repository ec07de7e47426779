#include "BmpRows.h"

#include "core/Exception.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint8_t> Buffer(std::size_t size)
{
    return TranslateBadAlloc([&] { return std::vector<std::uint8_t>(size); });
}

// Pixel bytes the file holds, from the start of the pixel data.
std::uint64_t BytesHeld(const TBmpInfo& info)
{
    // Bit fields whose masks are all 0 make every pixel black: nothing to read.
    return info.masksBlack ? 0 : std::min(info.dataSize, std::uint64_t(info.RowSize()) * std::uint64_t(info.height));
}

TBmpRowsRead ReadStraight(const TBmpInfo& info, const ByteSource& source, TBmpRowSink& sink, std::size_t chunkBytes)
{
    const std::size_t rowSize = info.RowSize();
    const TBmpRowsRead read = StraightRowsHeld(info);
    if (std::uint8_t* lent = sink.LendAllRows()) {
        // The file's rows go straight in, in one piece; bytes it lacks stay 0.
        source.ReadAt(info.dataOffset, lent, static_cast<std::size_t>(BytesHeld(info)));
        sink.Rows(0, info.height, lent);
        return read;
    }
    const int chunkRows = static_cast<int>(std::clamp<std::size_t>(chunkBytes / rowSize, 1, std::size_t(info.height)));
    std::vector<std::uint8_t> buffer = Buffer(rowSize * std::size_t(chunkRows));
    ReadBmpRowRange(info, source, sink, 0, info.height, buffer);
    return read;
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
    TRleDecoder(const TBmpInfo& info, const ByteSource& source, TBmpRowSink& sink)
        : sink_(sink), width_(std::uint64_t(info.width)), height_(std::uint64_t(info.height)),
          rowSize_(info.RowSize()), rle4_(info.compression == kBiRle4),
          data_(source, info.dataOffset, info.dataSize)
    {
        lent_ = sink.LendAllRows();
        if (lent_ == nullptr)
            row_ = Buffer(rowSize_);
    }

    TBmpRowsRead Run()
    {
        const bool ended = Decode();
        TBmpRowsRead read;
        read.complete = ended || y_ >= height_;
        read.rowsDecoded = static_cast<int>(std::min(y_, height_));
        read.overrun = overrun_;
        if (lent_ != nullptr)
            sink_.Rows(0, static_cast<int>(height_), lent_);
        else
            FinishRowsBefore(height_);
        return read;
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
                if (sink_.BlankRows(static_cast<int>(finished_), static_cast<int>(blank))) {
                    finished_ += blank;
                    continue;
                }
            }
            sink_.Rows(static_cast<int>(finished_), 1, row_.data());
            if (current && touched_) {
                std::fill(row_.begin(), row_.end(), std::uint8_t{0});
                touched_ = false;
            }
            ++finished_;
        }
    }

    TBmpRowSink& sink_;
    const std::uint64_t width_;
    const std::uint64_t height_;
    const std::size_t rowSize_;
    const bool rle4_;
    TRleBytes data_;
    std::uint8_t* lent_ = nullptr;
    std::vector<std::uint8_t> row_;
    std::uint64_t x_ = 0;
    std::uint64_t y_ = 0;         // rows in file order
    std::uint64_t finished_ = 0;  // rows handed to the sink so far (without lent memory)
    bool touched_ = false;        // the row being decoded has a pixel set
    std::string overrun_;         // the first run or delta past the row or the picture
};

}  // namespace

TBmpRowsRead StraightRowsHeld(const TBmpInfo& info)
{
    TBmpRowsRead read;
    read.bytesNeeded = std::uint64_t(info.RowSize()) * std::uint64_t(info.height);
    // Bit fields whose masks are all 0 read nothing, but a file cut short is still cut short.
    read.bytesHeld = std::min(info.dataSize, read.bytesNeeded);
    read.complete = read.bytesHeld == read.bytesNeeded;
    return read;
}

void ReadBmpRowRange(const TBmpInfo& info, const ByteSource& source, TBmpRowSink& sink, int first, int count,
                     std::span<std::uint8_t> buffer)
{
    const std::size_t rowSize = info.RowSize();
    if (buffer.size() < rowSize)
        throw EInvalidGraphicOperation("a row buffer smaller than a row");
    const int chunkRows = static_cast<int>(std::min<std::size_t>(buffer.size() / rowSize, std::size_t(std::max(count, 1))));
    const std::uint64_t held = BytesHeld(info);
    for (int row = first; row < first + count; row += chunkRows) {
        const int rows = std::min(chunkRows, first + count - row);
        const std::uint64_t offset = std::uint64_t(row) * rowSize;
        const std::size_t bytes = rowSize * std::size_t(rows);
        const std::size_t want = offset < held ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes, held - offset)) : 0;
        const std::size_t got = want == 0 ? 0 : source.ReadAt(info.dataOffset + offset, buffer.data(), want);
        std::memset(buffer.data() + got, 0, bytes - got);
        sink.Rows(row, rows, buffer.data());
    }
}

TBmpRowsRead ReadBmpRows(const TBmpInfo& info, const ByteSource& source, TBmpRowSink& sink, std::size_t chunkBytes)
{
    if (info.Rle())
        return TRleDecoder(info, source, sink).Run();
    return ReadStraight(info, source, sink, chunkBytes);
}
