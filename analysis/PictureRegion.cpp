#include "PictureRegion.h"

#include "core/Exception.h"

#include <array>
#include <cstring>

namespace {

// A whole number of at most nine digits, so every sum of two stays in an int.
std::optional<int> Number(std::string_view text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<PictureRegion> ParsePictureRegion(std::string_view text)
{
    std::array<int, 4> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == values.size();
        if (last != (comma == std::string_view::npos))
            return std::nullopt;
        const std::optional<int> value = Number(text.substr(0, comma));
        if (!value)
            return std::nullopt;
        values[i] = *value;
        text = last ? std::string_view() : text.substr(comma + 1);
    }
    const PictureRegion region{values[0], values[1], values[2], values[3]};
    if (region.width < 1 || region.height < 1)
        return std::nullopt;
    return region;
}

std::string RegionText(const PictureRegion& region)
{
    return std::to_string(region.x) + "," + std::to_string(region.y) + "," + std::to_string(region.width) + "," +
           std::to_string(region.height);
}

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
    const std::size_t bytes = std::size_t(region.width) * 3;
    for (int row = 0; row < region.height; ++row)
        std::memcpy(cropped.ScanLine(row), picture.ScanLine(region.y + row) + std::size_t(region.x) * 3, bytes);
    return cropped;
}
