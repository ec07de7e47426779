#pragma once

#include "core/TBitmap.h"

#include <string>

// Reads a BMP file and converts it to 24 bits, as loading a picture does.
// Both happen aside: on failure the raster is unchanged.
void ReadBmpFileAs24Bit(const std::string& path, TBitmap& bitmap);
