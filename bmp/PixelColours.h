#pragma once

#include "core/PackedBgr.h"
#include "core/TBitmap.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

// How a BMP pixel that is not 24-bit becomes a 24-bit colour: the one place
// the converter, the counts and the preview take it from.

// The colour of every palette index; entries past the table are black.
using TPaletteColours = std::array<TPackedBgr, 256>;
TPaletteColours PaletteColours(const std::vector<TRGBQuad>& palette);

// A 16- or 32-bit pixel through its masks: each channel of n bits widened to
// 8 as round(v * 255 / (2^n - 1)); a channel without a mask is 0. Masks all
// 0 are the format's plain layout and must be resolved by the caller (see
// PlainMasks16); for 32-bit pixels they mean blue, green, red, unused bytes.
class TBitFieldColour {
public:
    explicit TBitFieldColour(const TColorMasks& masks) : red_(masks.Red), green_(masks.Green), blue_(masks.Blue) {}
    TPackedBgr operator()(std::uint32_t pixel) const noexcept
    {
        return PackBgr(blue_.Widen(pixel), green_.Widen(pixel), red_.Widen(pixel));
    }

private:
    struct TChannel {
        std::uint32_t mask = 0;
        int shift = 0;
        std::uint64_t max = 0;  // largest value the channel holds; 0 for a missing channel

        explicit TChannel(std::uint32_t m) : mask(m)
        {
            if (m != 0) {
                shift = std::countr_zero(m);
                max = m >> shift;
            }
        }
        // round(v * 255 / max), in integers: floor((2 * v * 255 + max) / (2 * max)).
        std::uint8_t Widen(std::uint32_t pixel) const noexcept
        {
            if (max == 0)
                return 0;
            const std::uint64_t v = (pixel & mask) >> shift;
            return static_cast<std::uint8_t>((v * 510 + max) / (2 * max));
        }
    };
    TChannel red_, green_, blue_;
};

// 16-bit masks with the plain layout resolved: all 0 means 5-5-5.
TColorMasks Masks16(const TColorMasks& masks) noexcept;

// The colour of every 16-bit value (65,536 entries) under the masks, plain
// ones meaning 5-5-5. Throws EOutOfResources when the table cannot be had.
std::vector<TPackedBgr> WordColours(const TColorMasks& masks);
