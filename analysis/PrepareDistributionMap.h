#pragma once

#include "MapSide.h"

#include "core/TBitmap.h"

// Makes map what the analysis counts into: a 24-bit raster of kMapSide x
// kMapSide. A map that already is one is left exactly as it is, pixels
// included; a 24-bit map of another size keeps the pixels that still fit;
// a map of any other depth (a fresh one) starts over. New cells are white.
// The work is done aside: on failure the map is unchanged.
void PrepareDistributionMap(TBitmap& map);
