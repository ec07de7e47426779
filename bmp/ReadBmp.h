#pragma once

#include "core/TBitmap.h"

#include <cstdint>
#include <span>
#include <string>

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
struct TPixelDataExtent;
void ReadBmpFile(const std::string& path, TBitmap& bitmap, TPixelDataExtent* extent = nullptr);

// The same from bytes in memory.
void ReadBmp(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent = nullptr);

// How much of the picture's pixel data the file really held. Uncompressed
// and bit-field data are cut short when they hold fewer bytes than the rows
// need; RLE data when they run out before the end-of-picture marker (or
// before the last row). An early end-of-picture marker is no damage.
struct TPixelDataExtent {
    std::uint64_t held = 0;    // bytes of pixel data the file held
    std::uint64_t needed = 0;  // bytes the rows need; 0 for RLE, where that is not known
    bool cutShort = false;
    std::string overrun;       // RLE: what first ran past its row or the picture (see TBmpRowsRead)
};

// The extent a row reading of the picture `info` describes found.
struct TBmpInfo;
struct TBmpRowsRead;
TPixelDataExtent PixelDataExtent(const TBmpInfo& info, const TBmpRowsRead& rows);

// Reads the picture `info` describes (see ProbeBmp) from `source` at its own
// depth, with its facts: the decoding step of ReadBmp.
class ByteSource;
TBitmap DecodeBmp(const TBmpInfo& info, const ByteSource& source, TPixelDataExtent& extent);
