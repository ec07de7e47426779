#pragma once

#include "analysis/ExactCounts.h"
#include "core/ByteSource.h"
#include "bmp/BmpInfo.h"
#include "bmp/BmpRows.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A BMP picture's exact map counts, streamed: rows are read in bounded
// chunks and counted as they come, so the picture is never held whole.
struct TBmpCount {
    TBmpInfo info;         // width and height 0 for an empty file
    TBmpRowsRead rowsRead;  // how much of the picture the file held
    TExactCounts counts;
};

// Reading bounds: the bytes of each reused chunk buffer, and how many
// threads read and count their own rows at once (0: as many as pay, two).
struct TCountOptions {
    std::size_t chunkBytes = std::size_t{256} << 10;
    int threads = 0;
};

// Counts the picture in `source` into a map with channels x (columns) and y
// (rows), with the same cells as the window's map of the same file after
// Load and Analyse. A picture of more than maxPixels pixels fails before
// anything is allocated for it; errors are ReadBmpFile's.
TBmpCount CountBmp(const ByteSource& source, Channel x, Channel y, std::uint64_t maxPixels, TCountOptions options = {});
// The same into a map of any two planes.
TBmpCount CountBmp(const ByteSource& source, const MapPlanes& planes, std::uint64_t maxPixels, TCountOptions options = {});

// The same for a file, opened by ReadBmpFile's rules.
TBmpCount CountBmpFile(const std::string& path, Channel x, Channel y, std::uint64_t maxPixels, TCountOptions options = {});
