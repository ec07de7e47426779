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

// Where a colour sits in a table: packed as a pixel stores it, blue | green
// << 8 | red << 16, so a pixel's three bytes read as one little-endian word
// are its index. (Spreading the entries over the cache sets by mixing red
// into the middle bits measured slower: the mixing costs more than it saves.)
constexpr std::size_t CellTableIndex(std::uint8_t blue, std::uint8_t green, std::uint8_t red) noexcept
{
    return std::size_t{blue} | std::size_t{green} << 8 | std::size_t{red} << 16;
}

// Fills `table` (kCellTableSize entries) for the planes, on all cores.
void FillCellTable(std::uint16_t* table, const MapPlanes& planes);

// Safe to call from several threads at once; throws EOutOfResources when
// the table cannot be had.
const std::uint16_t* CellTable(const MapPlanes& planes);
