#pragma once

#include "core/TBitmap.h"

#include <optional>
#include <string>
#include <string_view>

// A rectangle of a picture's pixels as it is shown (turned as its Exif
// orientation asks): the column and row of its top-left pixel, and its size.
struct PictureRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureRegion&, const PictureRegion&) = default;
};

// "X,Y,W,H" in plain decimal digits, W and H at least 1; nothing otherwise.
std::optional<PictureRegion> ParsePictureRegion(std::string_view text);

// "X,Y,W,H", as the command line takes it.
std::string RegionText(const PictureRegion& region);

// Whether the region holds a pixel and lies wholly on a picture of width x height.
bool RegionFits(const PictureRegion& region, int width, int height) noexcept;

// The region's pixels as a 24-bit raster of their own, to be counted as a
// whole picture is: the window's map of a region and the batch tool's are
// one map. A picture that is not 24-bit, or a region that does not fit it,
// throws EInvalidGraphicOperation.
TBitmap CropToRegion(const TBitmap& picture, const PictureRegion& region);
