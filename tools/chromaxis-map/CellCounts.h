#pragma once

#include "analysis/MapSide.h"
#include "core/TBitmap.h"

#include <array>
#include <cstdint>
#include <iosfwd>

// Exact counts of every cell, for the numbers the map's bytes cut off at 255.
class CellCounts {
public:
    // Counts a 24-bit picture; x and y are channel indices 0..2.
    void Count(const TBitmap& picture, int x, int y);

    std::uint64_t At(int column, int row) const { return counts_[row * kMapSide + column]; }
    std::uint64_t Pixels() const;
    int LitCells() const;
    int SaturatedCells() const;  // cells that reached 255 or more
    std::uint64_t Largest() const;

    // "x,y,count", then one line per lit cell, row by row from the top.
    void WriteCsv(std::ostream& out) const;

private:
    std::array<std::uint64_t, kMapSide * kMapSide> counts_{};
};
