#pragma once

#include "PackedBgr.h"
#include "PictureInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Where a reader puts a picture: the header once, then every row once, each
// with its index counted from the top. Rows come top row first, except a
// BMP's, which come in its file's order (most are stored bottom row first).
// A row is width pixels of three bytes each, Blue, Green, Red, and is only
// valid during the call.
// A sink may throw to stop the reader; the exception comes out of the reader
// unchanged. When a reader fails after Begin, the rows already given stay
// given: the caller drops what it built from them. A reader may call the
// sink from a thread of its own (see BackgroundRowSink), never two calls at
// once and always in order.
class RowSink {
public:
    virtual ~RowSink() = default;

    // Called once, after the header was checked against the budget and
    // before anything for the pixels is allocated by the reader.
    virtual void Begin(const PictureInfo& info) = 0;

    // Called once for each y in 0 .. height - 1; bgr.size() == 3 * width.
    virtual void Row(int y, std::span<const std::uint8_t> bgr) = 0;

    // A sink that uses transparency says so: the PNG, WebP, TIFF and BMP
    // readers then give each row of a picture that stores alpha through
    // RowWithAlpha instead of Row, with one alpha byte a pixel (0 fully
    // transparent). Other sinks, and pictures without alpha, see Row only.
    virtual bool WantsAlpha() const { return false; }
    virtual void RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> alpha)
    {
        (void)alpha;
        Row(y, bgr);
    }

    // A sink that keeps the whole picture may lend its raster (asked after
    // Begin): a reader that must decode the whole picture at once then
    // decodes straight into it, rather than into a canvas of its own, and
    // hands on rows that already lie there. Row y starts at top + y * stride.
    struct Raster {
        std::uint8_t* top = nullptr;
        std::ptrdiff_t stride = 0;
    };
    virtual Raster Target() { return {}; }

    // The orientation the picture's metadata (Exif) asks it to be shown in,
    // 2 to 8 as Exif numbers them: told once, at any time before the reader
    // returns, and never for a picture shown as stored. The rows still come
    // as stored; a count ignores it, a sink that shows the picture turns it.
    virtual void Oriented(int orientation) { (void)orientation; }

    // A sink that is faster on stored values than on colours (a count: 256
    // or 65,536 counters rather than a lookup a pixel), or that keeps a
    // file's bytes as they are, says so. A BMP picture of 1 to 8 bits
    // (palette indices, high bits first), 16 bits (little-endian words),
    // 24 bits or plain 32 bits (blue, green, red and an unused byte) then
    // gives its rows through StoredRow instead of Row, each as the file
    // stores it, its padding to 4 bytes included, once StoredColours has
    // told the colour of every value (empty for 24 and 32 bits, whose bytes
    // are the colour; like a row, valid only during the call). Pictures whose
    // alpha the sink wants, and other layouts, come as colours.
    virtual bool TakesStored() const { return false; }
    virtual void StoredColours(int /*bits*/, std::span<const TPackedBgr> /*colours*/) {}
    virtual void StoredRow(int /*y*/, std::span<const std::uint8_t> /*values*/) {}
    // Stored rows y .. y + count - 1 that RLE data never touched, every
    // value 0: a sink that takes them so returns true, so a few bytes of
    // deltas cost nothing per pixel; false has them come through StoredRow.
    virtual bool BlankRows(int /*y*/, int /*count*/) { return false; }
};
