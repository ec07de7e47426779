#pragma once

#include "ReadBmp.h"

#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/TBitmap.h"

#include <cstdint>
#include <span>
#include <string>

// Reads a BMP file and converts it to 24 bits, as loading a picture does.
// Both happen aside: on failure the raster is unchanged. Its type is the
// picture dialogs' reader type, so it has no further parameter.
void ReadBmpFileAs24Bit(const std::string& path, TBitmap& bitmap);

// The same, telling how much of the pixel data the file held (see ReadBmp.h).
void ReadBmpFileAs24BitWithExtent(const std::string& path, TBitmap& bitmap, TPixelDataExtent& extent);

// The same from bytes in memory, such as a picture that came down a pipe.
void ReadBmpAs24Bit(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent = nullptr);

// The same from a seekable source, with the budget of pixels it may take.
void ReadBmpSourceAs24Bit(const ByteSource& source, TBitmap& bitmap, TPixelDataExtent* extent,
                          std::uint64_t maxPixels = kDefaultMaxPixels);
