#pragma once

#include "core/TBitmap.h"

// A 24-bit raster is left exactly as it is. Any other becomes a 24-bit raster
// of the same size, bottom row first, showing the same colours: palette
// pixels take their table entry (black past its end), 16-bit and bit-field
// channels of n bits are widened to 8, 32-bit pixels drop their fourth byte.
// Resolutions and colours-important become 0, the palette goes, and the
// core-header mark stays. An empty raster stays empty and becomes 24-bit.
// On failure (EOutOfResources) the raster keeps its old depth and content.
void ConvertTo24Bit(TBitmap& bitmap);
