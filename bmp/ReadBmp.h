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
void ReadBmpFile(const std::string& path, TBitmap& bitmap);

// The same from bytes in memory.
void ReadBmp(std::span<const std::uint8_t> bytes, TBitmap& bitmap);
