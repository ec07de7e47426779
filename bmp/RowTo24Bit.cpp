#include "RowTo24Bit.h"

#include "core/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Colours are stored as whole words whose low bytes come first in memory.
static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

// Writes 4 bytes for every pixel but the last: the extra byte is overwritten
// by the next pixel, and a 4-byte store beats three 1-byte ones.
template <typename Lookup>
void StorePixels(std::uint8_t* out, int width, Lookup&& colourOf)
{
    for (int x = 0; x + 1 < width; ++x) {
        const TPackedBgr colour = colourOf(x);
        std::memcpy(out + 3 * x, &colour, 4);
    }
    const TPackedBgr last = colourOf(width - 1);
    std::memcpy(out + 3 * (width - 1), &last, 3);
}

void PaletteRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width, int bits,
                const std::array<std::uint64_t, 256>& lookup)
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
        return static_cast<TPackedBgr>(lookup[(in[static_cast<unsigned>(x) / perByte] >> shift) & mask]);
    });
}

}  // namespace

TRowTo24Bit::TRowTo24Bit(TPixelFormat format, const std::vector<TRGBQuad>& palette, const TColorMasks& masks)
    : bits_(BitsPerPixel(format)), masks_(masks), fields_(masks)
{
    if (bits_ <= 8) {
        const TPaletteColours colours = PaletteColours(palette);
        std::copy(colours.begin(), colours.end(), palette_.begin());
    } else if (bits_ == 16) {
        words_ = WordColours(masks);
    }
}

void TRowTo24Bit::operator()(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width) const
{
    if (bits_ <= 8) {
        PaletteRow(in, out, width, bits_, palette_);
    } else if (bits_ == 16) {
        StorePixels(out, width, [&](int x) { return words_[LoadLE16(in + 2 * x)]; });
    } else if (masks_.Plain()) {
        // Blue, green, red, and a fourth byte that is dropped.
        StorePixels(out, width, [&](int x) { return PackBgr(in[4 * x], in[4 * x + 1], in[4 * x + 2]); });
    } else {
        StorePixels(out, width, [&](int x) { return fields_(LoadLE32(in + 4 * x)); });
    }
}
