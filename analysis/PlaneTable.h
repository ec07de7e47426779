#pragma once

#include "Plane.h"

#include <cstddef>
#include <cstdint>

// Every 24-bit colour's value in a plane, indexed by the colour packed as
// TPackedBgr (blue | green << 8 | red << 16): 2^24 bytes, 16 MiB. Each
// plane's table (for luma, cb and cr, each matrix's) is built the first time
// a map asks for it, on all cores, and then kept for the life of the
// process and shared by every map; a map of two planes holds at most two.
inline constexpr std::size_t kPlaneTableSize = std::size_t{1} << 24;

// Safe to call from several threads at once; throws EOutOfResources when
// the table cannot be had.
const std::uint8_t* PlaneTable(Plane plane, ColourMatrix matrix);
