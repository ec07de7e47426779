#pragma once

#include "Channel.h"
#include "ExactCounts.h"

#include "core/TBitmap.h"

#include <stop_token>

// Clears the map and counts every source pixel into it: the pixel with
// value c in channel x and r in channel y adds one, stopping at 255, to
// channel z of the map cell at column c, row r. A pixel whose map row does not exist fails like a bad scan line,
// with everything cleared and counted before it kept; so does a pixel
// whose column the map lacks. A raster that is not 24-bit fails before any
// pixel is counted, so nothing outside either raster is ever touched.
void BuildDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z);

// The same, also handing back the exact counts behind the map (for channels
// x and y, not stopping at 255), from the same pass over the source. On
// failure counts is unchanged.
void BuildDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z, TExactCounts& counts);

// Any two planes, the way the batch tool counts them: with channels, exactly
// the above; with other planes, a map short of rows or columns fails before
// any pixel is counted, since only a channel's byte finds its cell by itself.
// It looks at stop before each row: once a stop is asked for, it throws
// EAbort, leaving the map part counted. On failure counts is unchanged.
void BuildDistributionMap(const TBitmap& source, TBitmap& map, const MapPlanes& planes, Channel z, TExactCounts& counts,
                          std::stop_token stop = {});
