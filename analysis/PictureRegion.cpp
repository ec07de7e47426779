/*
 * Turns a region to and from its text, and copies its pixels out of a picture. Parsing knows no
 * picture, so a parsed region may still lie outside one; CropToRegion asks RegionFits before it
 * touches a row.
 */
#include "PictureRegion.h"

#include "FourNumbers.h"

#include "core/Exception.h"

#include <array>
#include <cstring>

std::optional<PictureRegion> ParsePictureRegion(std::string_view text)
{
    const auto values = ParseFourNumbers(text, 9);
    if (!values)
        return std::nullopt;
    const PictureRegion region{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
    // A size of zero, as in "5,5,0,4", gives nothing; the corner is not judged here.
    if (region.width < 1 || region.height < 1)
        return std::nullopt;
    return region;
}

std::string RegionText(const PictureRegion& region)
{
    return std::to_string(region.x) + "," + std::to_string(region.y) + "," + std::to_string(region.width) + "," +
           std::to_string(region.height);
}

// With x known to be in 0..width - 1, width - x is the columns left: at x = 90 of 100, a width of
// 10 fits and 11 does not.
bool RegionFits(const PictureRegion& region, int width, int height) noexcept
{
    // Subtractions, so that no sum can pass an int's range.
    return region.x >= 0 && region.y >= 0 && region.width >= 1 && region.height >= 1 && region.x < width &&
           region.y < height && region.width <= width - region.x && region.height <= height - region.y;
}

TBitmap CropToRegion(const TBitmap& picture, const PictureRegion& region)
{
    if (picture.PixelFormat() != TPixelFormat::pf24bit || !RegionFits(region, picture.Width(), picture.Height()))
        throw EInvalidGraphicOperation("the region " + RegionText(region) + " is not on the picture");
    TBitmap cropped;
    cropped.Create(TPixelFormat::pf24bit, region.width, region.height);
    // Three bytes a pixel holds only because other formats were refused above; x = 10 starts 30
    // bytes into a row.
    const std::size_t bytes = std::size_t(region.width) * 3;
    for (int row = 0; row < region.height; ++row)
        std::memcpy(cropped.ScanLine(row), picture.ScanLine(region.y + row) + std::size_t(region.x) * 3, bytes);
    return cropped;
}
