#pragma once

#include "PixelColours.h"

#include "core/TBitmap.h"

#include <array>
#include <cstdint>
#include <vector>

// Turns rows of one depth into 24-bit rows, by the rules of ConvertTo24Bit:
// palette pixels take their table entry (black past its end), 16-bit and
// bit-field channels are widened to 8 bits, 32-bit pixels drop their fourth
// byte. Built once per picture, since the 16-bit table costs 65,536 look-ups.
class TRowTo24Bit {
public:
    // A depth below 24 or above it; throws EOutOfResources when its table
    // cannot be had.
    TRowTo24Bit(TPixelFormat format, const std::vector<TRGBQuad>& palette, const TColorMasks& masks);

    // Writes exactly 3 * width bytes to `out`; the row's padding is the caller's.
    void operator()(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width) const;

private:
    int bits_;
    std::array<std::uint64_t, 256> palette_{};  // blue, green, red in the low bytes
    std::vector<TPackedBgr> words_;             // 16-bit: every value once
    TColorMasks masks_;
    TBitFieldColour fields_;
};
