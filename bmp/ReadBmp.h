#pragma once

#include "core/ByteSource.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"
#include "core/TBitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Far past any real picture, and it keeps every size inside 64 bits: the
// most the reader takes, whatever budget a caller sets.
inline constexpr std::uint64_t kBmpMaxPixels = std::uint64_t{1} << 30;

// Reads a Windows bitmap into the raster at the file's width, height and bit
// depth, with the facts the writer gives back: core-header mark, row order,
// resolutions, colours-important, and for palette pictures the colour table.
// An empty file gives an empty raster. On failure the raster is unchanged and
// an Exception-family error carries a short English reason: EFOpenError (the
// file cannot be opened), EReadError (reading it failed), EInvalidGraphic
// (the bytes are no picture this reader takes), EOutOfResources.
//
// Only regular files are read. The file is held with a shared advisory lock
// while it is read, and one that another program holds with an exclusive lock
// (as our writer does) cannot be opened.
//
// A file may hold less pixel data than its picture needs; the pixels it lacks
// stay 0. Pass `extent` to learn how much it held.
void ReadBmpFile(const std::string& path, TBitmap& bitmap, TPixelDataExtent* extent = nullptr);

// The same from bytes in memory.
void ReadBmp(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent = nullptr);

// Reads and checks the headers, the masks and the colour table of the BMP
// picture in `source` (seekable, not empty); allocates nothing for the
// pixels. The facts' extent is known for uncompressed data, and left for RLE
// data (rle), which only reading tells. A picture of more than maxPixels
// pixels fails with EOverBudget; other failures throw EDamaged or
// ENotSupported with a short English reason.
PictureInfo ProbeBmp(const ByteSource& source, std::uint64_t maxPixels = kDefaultMaxPixels);
// The same checked against the whole budget: its pixels and, as every
// format's, its width.
PictureInfo ProbeBmp(const ByteSource& source, const PixelBudget& budget);

// Bytes of the reader's own buffer: a few rows at a time, never less than one row.
inline constexpr std::size_t kBmpRowChunk = std::size_t{1} << 20;

// Hands the picture to the sink (see RowSink): the header, then its rows in
// the file's order, each converted as loading converts it, or as stored
// where the sink takes that. An empty source is a picture of no rows: the
// sink hears nothing. Pixel data the file lacks, and pixels that RLE data
// never set, are 0; RLE data end at their end-of-picture marker, after the
// last row, or where they run out. Says what it found, extent included.
PictureInfo ReadBmpRows(const ByteSource& source, const PixelBudget& budget, RowSink& sink,
                        std::size_t chunkBytes = kBmpRowChunk);

// The same with a sink for each thread that may read at once: uncompressed
// rows go in chunks of chunkBytes that the threads claim in turn, so each
// sink sees some of the rows, each once, and all of them in order; RLE data
// go to the first sink alone. Every sink hears the header. A sink's
// exception stops the others at their next chunk and comes out of the call.
PictureInfo ReadBmpRows(const ByteSource& source, const PixelBudget& budget, std::span<RowSink* const> sinks,
                        std::size_t chunkBytes);

// The picture as loading gives it: a 24-bit raster with the file's facts
// when it is 24-bit (row order, resolutions, colours-important, core mark),
// otherwise converted into a bottom-up one that keeps only the core mark.
// An empty source gives an empty 24-bit raster. Built aside: on failure
// nothing is returned.
TBitmap ReadBmpAs24Bit(const ByteSource& source, const PixelBudget& budget, PictureInfo& info);
