#pragma once

#include "core/TBitmap.h"

#include <cstdint>
#include <functional>
#include <string>

// What the view's tooltip says over the point (x, y) of the picture it
// shows; an empty text shows no tooltip.
using THintFunction = std::function<std::string(const TBitmap& picture, int x, int y)>;

// Over a picture: "x, y: R G B".
std::string PictureHint(const TBitmap& picture, int x, int y);

// The exact count of a map's cell at column, row, which its byte may only
// clip or scale.
using TCellCount = std::function<std::uint64_t(int column, int row)>;

// Over a distribution map: each axis by its caption, then the cell's exact
// count, "Cb 96, Cr 224: 14" or, captioned "X Blue" and "Y Green", "X Blue
// 120, Y Green 37: 14".
THintFunction MapHint(std::string xCaption, std::string yCaption, TCellCount count);
