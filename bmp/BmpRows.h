#pragma once

#include "core/ByteSource.h"
#include "BmpInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Receives a picture's rows as the file stores them (Info.RowSize() bytes
// each, in the file's depth, palette indices not looked up), whole and in
// file order: bottom row first unless the picture is top-down. Every row is
// handed exactly once; pixel data the file lacks, and pixels that RLE data
// never set, are 0.
class TBmpRowSink {
public:
    virtual ~TBmpRowSink() = default;
    // Zero-filled memory for all the picture's rows, RowSize() apart, that
    // the reader may fill in place and hand back, saving a copy; nullptr to
    // be handed the rows from the reader's own buffer instead.
    virtual std::uint8_t* LendAllRows() { return nullptr; }
    // `count` rows from file row `first` on, RowSize() apart.
    virtual void Rows(int first, int count, const std::uint8_t* rows) = 0;
    // RLE only: `count` rows from file row `first` on that the data never
    // touched, every pixel index 0. A sink that takes them so returns true;
    // false (the default) has them handed through Rows.
    virtual bool BlankRows(int /*first*/, int /*count*/) { return false; }
};

// How much of the picture its file really held.
struct TBmpRowsRead {
    bool complete = true;           // every pixel came from the file's data
    std::uint64_t bytesHeld = 0;    // uncompressed: pixel bytes the file held, up to bytesNeeded
    std::uint64_t bytesNeeded = 0;  // uncompressed: what the rows need
    int rowsDecoded = 0;            // RLE: rows the data reached before they ran out
    // RLE: the first run or delta that went past its row or the picture,
    // clipped as it was read ("" when none did), e.g. "RLE data run past
    // the end of row 3"; rows are counted from 1 in file order.
    std::string overrun;
};

// Bytes of the reader's own buffer when the sink lends no memory: a few
// rows at a time, never less than one row.
inline constexpr std::size_t kBmpRowChunk = std::size_t{1} << 20;

// Uncompressed pictures only: hands rows first .. first + count - 1 to the
// sink, read into `buffer` (at least one row) as many whole rows at a time
// as fit, so that several callers can each read their own rows at once.
void ReadBmpRowRange(const TBmpInfo& info, const ByteSource& source, TBmpRowSink& sink, int first, int count,
                     std::span<std::uint8_t> buffer);

// What ReadBmpRows says of an uncompressed picture, without reading it.
TBmpRowsRead StraightRowsHeld(const TBmpInfo& info);

// Hands the rows of the picture `info` describes, read from `source`, to
// the sink. RLE data end at their end-of-picture marker, after the last row,
// or where they run out (incomplete).
TBmpRowsRead ReadBmpRows(const TBmpInfo& info, const ByteSource& source, TBmpRowSink& sink,
                         std::size_t chunkBytes = kBmpRowChunk);
