#pragma once

#include "analysis/ExactCounts.h"
#include "core/ByteSource.h"
#include "core/Exception.h"
#include "core/HeldBytes.h"
#include "core/MemoryBudget.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"
#include "core/TBitmap.h"

#include <memory>
#include <string>
#include <vector>

// A picture to read, opened once and its format told once, by content:
// a file by the reader's rules, or standard input ("-"), which is read only
// as far as the picture's own extent (a BMP's headers, table and pixel data,
// a PNG to its IEND, a JPEG to its end-of-image marker, a WebP's RIFF
// container, a TIFF to the last byte its directories reference, a PNM to
// its last sample), never
// beyond it. Opening refuses what no reader takes:
// ENotSupported naming what the bytes look like ("GIF pictures are not
// supported") or "not a picture", EDamaged for a PNG whose signature is
// broken. An empty input is a BMP with no picture, as the window has it.
class PictureInput {
public:
    explicit PictureInput(const std::string& path);
    // The same over any source: bytes in memory, or a stream (tests, fuzzing).
    explicit PictureInput(std::unique_ptr<ByteSource> source);
    ~PictureInput();
    PictureInput(const PictureInput&) = delete;
    PictureInput& operator=(const PictureInput&) = delete;

    PictureFormat Format() const noexcept { return format_; }
    bool Empty() const noexcept { return empty_; }
    // A file on disk, which can be read again in place.
    bool IsFile() const noexcept { return file_ != nullptr; }

    // Front to back, for the readers that stream.
    ByteSource& Stream() noexcept;
    // The picture's bytes at an offset, for BMP and TIFF: a file or memory
    // as it is, a stream's picture taken into memory up to its extent,
    // bounded by the budget.
    const ByteSource& Seekable(const PixelBudget& budget);

    // A BMP picture counted (see CountPicture): a stream's as its rows
    // arrive, not held first, after which Seekable() no longer has it.
    PictureInfo CountBmpPicture(const PixelBudget& budget, TExactCounts& counts, bool skipTransparent);

    // After the picture was read: a stream that goes on with another picture
    // throws EMoreThanOnePicture; other bytes after it are ignored, as after
    // a file's picture.
    void CheckNothingFollows();

    // After the picture was read: whether a stream goes on with a further
    // picture, which then becomes this input's picture (format told anew).
    // A file, or a stream that ends, has none. A stream that goes on with
    // bytes that begin no picture throws ENotSupported ("1 byte after
    // picture 2 is not a picture"), those bytes taken up to where a picture
    // starts or the stream ends.
    bool NextPicture();

private:
    void TellFormat();
    // The holding bound to the budget, or kept from the stream's picture before.
    void Hold(const PixelBudget& budget);

    std::unique_ptr<FileSource> file_;
    std::unique_ptr<ByteSource> source_;
    THeldBytes held_;
    TReservation holding_;
    std::unique_ptr<MemorySource> heldSource_;
    bool counted_ = false;  // a stream's BMP counted as it came: nothing to read again
    PictureFormat format_ = PictureFormat::Unknown;
    bool empty_ = false;
    int picture_ = 1;  // which of a stream's pictures this is
};

// Standard input went on with a further picture where one was expected.
class EMoreThanOnePicture : public Exception {
public:
    EMoreThanOnePicture() : Exception("standard input holds more than one picture") {}
};

// A BMP's header checked against the whole budget (see ProbeBmp): its
// facts, its extent known for uncompressed data.
PictureInfo ProbeBmpWithin(const ByteSource& source, const PixelBudget& budget);

// Hands the picture's rows to the sink as 24-bit Blue, Green, Red, after
// checking it against the budget (see RowSink). BMP rows come in the file's
// order, converted as loading converts them. Says what reading found: for a
// BMP, how much of its pixel data the file held (an empty input: no picture).
PictureInfo ReadPictureRows(PictureInput& input, const PixelBudget& budget, RowSink& sink);

// Counts the picture into `counts` (whose planes are the map's): a BMP
// file by its own values (palette indices, 16-bit words) on two cores, an
// uncompressed BMP on a stream as its rows arrive, the rest as their rows
// stream. The picture is never held whole. With
// skipTransparent, pixels whose alpha is 0 (PNG, WebP, TIFF, and 32-bit BMP
// bit fields with an alpha mask) are left out and counted in `skipped`.
PictureInfo CountPicture(PictureInput& input, const PixelBudget& budget, TExactCounts& counts, bool skipTransparent = false);

// The whole picture as a 24-bit raster: for a BMP exactly what loading it
// gives (with its file facts), for the others their rows, shown as their
// orientation asks.
TBitmap ReadPictureAs24Bit(PictureInput& input, const PixelBudget& budget, PictureInfo& info);

// A BMP picture's preview, as ReadBmpPreview hands it to the sink; pictures
// in other formats have none here (ENotSupported).
PictureInfo ReadPicturePreview(PictureInput& input, const PixelBudget& budget, RowSink& sink);

// A BMP file's picture converted and written into the 24-bit BMP file `fd`
// a few rows at a time, byte for byte what ReadPictureAs24Bit and writing
// its raster give (see WriteBmpRowsAs24Bit).
PictureInfo WriteBmpAs24Bit(PictureInput& input, const PixelBudget& budget, int fd);
