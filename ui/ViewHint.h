#pragma once

#include "core/TBitmap.h"

#include <functional>
#include <string>

// What the view's tooltip says over the point (x, y) of the picture it
// shows; an empty text shows no tooltip.
using THintFunction = std::function<std::string(const TBitmap& picture, int x, int y)>;

// Over a picture: "x, y: R G B".
std::string PictureHint(const TBitmap& picture, int x, int y);

// Over a distribution map with the given channel indexes: the two axes and
// the count, "X Blue 120, Y Green 37: 14", and "255 or more" for a full cell.
THintFunction MapHint(int xChannel, int yChannel, int zChannel);
