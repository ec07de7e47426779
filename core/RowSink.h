#pragma once

#include "PictureInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Where a reader puts a picture: the header once, then every row once, top
// row first, whatever order the file stores them in. A row is width pixels of
// three bytes each, Blue, Green, Red, and is only valid during the call.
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

    // Called for y = 0, 1, ..., height - 1 in turn; bgr.size() == 3 * width.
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
};
