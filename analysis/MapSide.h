#pragma once

// Columns and rows of a distribution map: one for each value a channel byte
// can take.
inline constexpr int kMapSide = 256;
