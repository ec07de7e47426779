/*
 * Builds the tables that turn palette indices and 16-bit pixel words into packed 24-bit colours,
 * so converting a pixel becomes a lookup.
 */
#include "PixelColours.h"

#include "core/OutOfResources.h"

TPaletteColours PaletteColours(const std::vector<TRGBQuad>& palette)
{
    TPaletteColours colours{};
    for (std::size_t i = 0; i < palette.size() && i < colours.size(); ++i)
        colours[i] = PackBgr(palette[i].rgbBlue, palette[i].rgbGreen, palette[i].rgbRed);
    return colours;
}

TColorMasks Masks16(const TColorMasks& masks) noexcept
{
    return masks.Plain() ? TColorMasks{0x7C00, 0x03E0, 0x001F} : masks;
}

std::vector<TPackedBgr> WordColours(const TColorMasks& masks)
{
    std::vector<TPackedBgr> colours;
    TranslateBadAlloc([&] { colours.resize(65536); });
    // Masks are resolved first, because all-zero masks would leave every entry black.
    const TBitFieldColour colourOf(Masks16(masks));
    for (std::uint32_t v = 0; v < 65536; ++v)
        colours[v] = colourOf(v);
    return colours;
}
