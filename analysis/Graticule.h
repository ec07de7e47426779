#pragma once

#include "Plane.h"

#include "core/TBitmap.h"

#include <utility>
#include <vector>

// Landmarks drawn over a map of cb against cr or hue against saturation (in
// either order): on cb/cr, a box of 5 x 5 cells around each 75 % colour
// bar (red, magenta, blue, cyan, green, yellow: R, G, B each 191 or 0,
// through the map's matrix) and a cross on the centre (128, 128); on
// hue/saturation, a tick of 8 cells at each primary and secondary hue at
// saturation 255.
bool HasGraticule(const MapPlanes& planes);

// The cells (column, row) the graticule marks; none for other planes.
std::vector<std::pair<int, int>> GraticuleCells(const MapPlanes& planes);

// Sets the marked cells' two channels other than z to 255, so the counts in
// channel z stay as they were, byte for byte.
void DrawGraticule(TBitmap& map, const MapPlanes& planes, Channel z);
