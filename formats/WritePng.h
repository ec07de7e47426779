#pragma once

#include "core/TBitmap.h"

#include <cstdint>
#include <vector>

// Writes a 24-bit raster as a PNG file through libspng: RGB, 8 bits a sample,
// not interlaced, no ancillary chunks, the top row first. Only the bytes are
// made here; where they go (and whether through a temporary file) is the
// caller's business. A raster that is not 24-bit, or is empty (a PNG has at
// least one pixel), fails with EInvalidGraphicOperation before anything is
// written; EOutOfResources when memory runs out.
std::vector<std::uint8_t> EncodePng(const TBitmap& bitmap);

// The same bytes written to an open file descriptor as they are made, a row
// at a time; the descriptor stays open. A failed write gives EWriteError with
// the system's reason, and the file keeps what was written.
void WritePng(const TBitmap& bitmap, int fd);
