#pragma once

#include <cstddef>

// Columns and rows of a distribution map: one for each value a channel byte
// can take.
inline constexpr int kMapSide = 256;

// The index of the cell at column, row in a map's cells stored row by row.
constexpr std::size_t MapCell(unsigned column, unsigned row) noexcept
{
    return std::size_t{row} * kMapSide + column;
}
