#pragma once

#include "analysis/ExactCounts.h"
#include "core/ByteSource.h"
#include "core/HeldBytes.h"
#include "core/MemoryBudget.h"
#include "core/PictureInfo.h"
#include "core/PixelBudget.h"

#include <cstddef>

// Reading bounds: the bytes of each reused chunk buffer, and how many
// threads read and count their own rows at once (0: as many as pay, two).
// With skipTransparent, pixels whose alpha is 0 (32-bit bit fields with an
// alpha mask) are left out and counted in the facts' `skipped`.
struct TCountOptions {
    std::size_t chunkBytes = std::size_t{256} << 10;
    int threads = 0;
    bool skipTransparent = false;
};

// Counts the BMP picture in `source` into `counts` (whose planes are the
// map's), with the same cells as the window's map of the same file after
// Load and Analyse. Palette indices and 16-bit words are counted by value
// and only then put on their colours' cells; rows are read in bounded chunks
// and counted as they come, so the picture is never held whole. A picture
// over the budget fails before anything is allocated for it; errors are
// ReadBmpRows's. Says what reading found (an empty source: no picture).
PictureInfo CountBmp(const ByteSource& source, const PixelBudget& budget, TExactCounts& counts, TCountOptions options = {});

// The same for the BMP picture at the front of a stream that cannot be read
// at an offset (standard input), read up to its extent and no further:
// counts and facts as CountBmp gives for a file of the same bytes.
// Uncompressed rows are counted as they arrive, in a few rows of room in
// `bytes` (see ReadBmpStreamRows), so the picture is never held.
PictureInfo CountBmpStream(ByteSource& stream, const PixelBudget& budget, TExactCounts& counts, THeldBytes& bytes,
                           TReservation& held, TCountOptions options = {});
