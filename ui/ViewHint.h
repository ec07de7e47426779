#pragma once

#include "analysis/Channel.h"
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

// Over a distribution map of the given channels: the two axes and the
// cell's exact count, "X Blue 120, Y Green 37: 14", "X Blue 85, Y Green
// 170: 3020".
THintFunction MapHint(Channel xChannel, Channel yChannel, TCellCount count);

// Over a map of other planes, each axis named by its caption: "Cb 96, Cr
// 224: 14".
THintFunction MapHint(std::string xCaption, std::string yCaption, TCellCount count);
