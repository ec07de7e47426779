/*
 * Composes tooltip texts for a point of a picture. PictureHint and the function MapHint returns
 * both ask PixelAt first, and yield an empty text where it finds no pixel.
 */
#include "ViewHint.h"

#include <cstdint>
#include <utility>

namespace {

// The pixel's bytes (Blue, Green, Red), or null where the picture has no
// pixel of a format the view draws.
const std::uint8_t* PixelAt(const TBitmap& picture, int x, int y)
{
    if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height())
        return nullptr;
    const TPixelFormat format = picture.PixelFormat();
    if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit)
        return nullptr;
    const int bytesPerPixel = format == TPixelFormat::pf24bit ? 3 : 4;
    // Column 10 starts at byte 30 in a 24-bit row and at byte 40 in a 32-bit one.
    return picture.ScanLine(y) + static_cast<std::size_t>(x) * bytesPerPixel;
}

}  // namespace

std::string PictureHint(const TBitmap& picture, int x, int y)
{
    const std::uint8_t* pixel = PixelAt(picture, x, y);
    if (!pixel)
        return {};
    // The bytes are read from last to first to print red before green and blue.
    return std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(pixel[2]) + " " +
           std::to_string(pixel[1]) + " " + std::to_string(pixel[0]);
}

THintFunction MapHint(std::string xCaption, std::string yCaption, TCellCount count)
{
    // The captions and the counter are moved into the closure, so it does not depend on this
    // call's parameters.
    return [xCaption = std::move(xCaption), yCaption = std::move(yCaption),
            count = std::move(count)](const TBitmap& map, int x, int y) -> std::string {
        if (!PixelAt(map, x, y) || !count)
            return {};
        return xCaption + " " + std::to_string(x) + ", " + yCaption + " " + std::to_string(y) + ": " +
               std::to_string(count(x, y));
    };
}
