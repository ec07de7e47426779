#include "ConvertTo24Bit.h"

#include "PixelColours.h"

#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Colours are stored as whole words whose low bytes come first in memory.
static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

// Blue, green and red of a pixel in the low three bytes, for 4-byte stores.
using TPacked = TPackedBgr;

// Writes 4 bytes for every pixel but the last: the extra byte is overwritten
// by the next pixel, and a 4-byte store beats three 1-byte ones.
template <typename Lookup>
void StorePixels(std::uint8_t* out, int width, Lookup&& colourOf)
{
    for (int x = 0; x + 1 < width; ++x) {
        const TPacked colour = colourOf(x);
        std::memcpy(out + 3 * x, &colour, 4);
    }
    const TPacked last = colourOf(width - 1);
    std::memcpy(out + 3 * (width - 1), &last, 3);
}

// Blue, green and red of a palette entry in the low three bytes.
using TPaletteLookup = std::array<std::uint64_t, 256>;

void ConvertPaletteRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width, int bits,
                       const TPaletteLookup& lookup)
{
    if (bits == 8) {
        // Eight pixels make three whole 8-byte words; the tail goes pixel by pixel.
        const std::uint64_t* __restrict colour = lookup.data();
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const std::uint64_t p0 = colour[in[x]], p1 = colour[in[x + 1]], p2 = colour[in[x + 2]];
            const std::uint64_t p3 = colour[in[x + 3]], p4 = colour[in[x + 4]], p5 = colour[in[x + 5]];
            const std::uint64_t p6 = colour[in[x + 6]], p7 = colour[in[x + 7]];
            const std::uint64_t words[3] = {
                p0 | p1 << 24 | p2 << 48,
                p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56,
                p5 >> 8 | p6 << 16 | p7 << 40,
            };
            std::memcpy(out + 3 * x, words, sizeof words);
        }
        for (; x < width; ++x)
            std::memcpy(out + 3 * x, &colour[in[x]], 3);
        return;
    }
    // Pixels sit in each byte from the high bits down.
    const unsigned perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    StorePixels(out, width, [&](int x) {
        const unsigned shift = 8 - bits - bits * (static_cast<unsigned>(x) % perByte);
        return static_cast<TPacked>(lookup[(in[static_cast<unsigned>(x) / perByte] >> shift) & mask]);
    });
}

}  // namespace

void ConvertTo24Bit(TBitmap& bitmap)
{
    if (bitmap.PixelFormat() == TPixelFormat::pf24bit)
        return;

    const int width = bitmap.Width();
    const int height = bitmap.Height();
    TBitmap converted;
    if (bitmap.Empty()) {
        converted.Create(TPixelFormat::pf24bit, width, height);
        converted.SetCoreHeader(bitmap.CoreHeader());
        bitmap = std::move(converted);
        return;
    }
    converted.Create(TPixelFormat::pf24bit, width, height, TRowOrder::BottomUp);

    const TBitmap& source = bitmap;
    const int bits = BitsPerPixel(source.PixelFormat());
    std::uint8_t* const outBits = converted.Bits();
    const std::size_t outRowSize = converted.RowSize();

    TPaletteLookup paletteLookup{};  // entries past the table stay black
    std::vector<TPacked> wordLookup;
    const TColorMasks masks = source.ColorMasks();
    if (bits <= 8) {
        const TPaletteColours colours = PaletteColours(source.Palette());
        std::copy(colours.begin(), colours.end(), paletteLookup.begin());
    } else if (bits == 16) {
        // Every 16-bit value once, so each pixel is a single look-up.
        wordLookup = WordColours(masks);
    }
    const TBitFieldColour colourOf(masks);

    // Rows in the order the new raster holds them, bottom first, so both
    // rasters are walked forwards when the old one is bottom-up too.
    for (int row = height - 1; row >= 0; --row) {
        const std::uint8_t* in = source.ScanLine(row);
        std::uint8_t* out = outBits + static_cast<std::size_t>(height - 1 - row) * outRowSize;
        if (bits <= 8) {
            ConvertPaletteRow(in, out, width, bits, paletteLookup);
        } else if (bits == 16) {
            StorePixels(out, width, [&](int x) { return wordLookup[LoadLE16(in + 2 * x)]; });
        } else if (masks.Plain()) {
            // Blue, green, red, and a fourth byte that is dropped.
            StorePixels(out, width, [&](int x) { return PackBgr(in[4 * x], in[4 * x + 1], in[4 * x + 2]); });
        } else {
            StorePixels(out, width, [&](int x) {
                                return colourOf(LoadLE32(in + 4 * x));
            });
        }
    }

    converted.SetCoreHeader(bitmap.CoreHeader());
    bitmap = std::move(converted);
}
