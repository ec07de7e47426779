#pragma once

#include "Plane.h"

#include <cstddef>
#include <cstdint>

// Every 24-bit colour's map cell (MapCell of its values in the two planes)
// for a map of planes other than the channels: 2^24 cells of 16 bits, 32
// MiB, at CellTableIndex of the colour, so counting a pixel is one look-up.
// A table is built the first time a map of its planes (and matrix, where
// one of them uses it) asks, on all cores, then kept for the life of the
// process and shared by every map of those planes.
inline constexpr std::size_t kCellTableSize = std::size_t{1} << 24;

// Where a colour sits in a table: the low six bits of blue, then green ^ red,
// then the high two bits of blue, then red. The bits that pick a cache set
// are then green and red mixed: packed plainly, colours that differ only in
// red lie far apart on one cache set, and a photograph's noise would evict
// its own entries.
constexpr std::size_t CellTableIndex(std::uint8_t blue, std::uint8_t green, std::uint8_t red) noexcept
{
    return std::size_t{blue & 63u} | std::size_t(green ^ red) << 6 | std::size_t(blue >> 6u) << 14 | std::size_t{red} << 16;
}

// Fills `table` (kCellTableSize entries) for the planes, on all cores.
void FillCellTable(std::uint16_t* table, const MapPlanes& planes);

// Safe to call from several threads at once; throws EOutOfResources when
// the table cannot be had.
const std::uint16_t* CellTable(const MapPlanes& planes);
