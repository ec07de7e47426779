#pragma once

#include <cstdint>

// How much picture a caller lets a reader take on. It is checked against the
// header before anything is allocated for the pixels; a picture beyond it is
// refused with EInvalidGraphic. Readers hold a few rows, so the width bounds
// their memory; the pixel count bounds the two cases the libraries cannot
// stream (interlaced PNG keeps half the picture, progressive JPEG keeps all
// its coefficients) and the time a small file can make a reader spend.
struct PixelBudget {
    std::uint64_t pixels = 0;  // width x height at most this
    std::uint32_t width = 0;   // a row at most this wide
};

// The batch tool's budget, which the fuzz harnesses use too: 2^28 pixels
// (16384 x 16384, well past 100-megapixel photos) and rows up to 2^20 pixels.
// At the limit an interlaced PNG takes 384 MiB and a progressive colour JPEG
// up to 1.5 GiB; a row of 16-bit RGBA is 8 MiB.
inline constexpr PixelBudget kMapToolBudget{std::uint64_t{1} << 28, std::uint32_t{1} << 20};

struct PictureInfo;

// Throws EInvalidGraphic, naming the picture's size and the limit it passes,
// when the picture does not fit the budget.
void CheckBudget(const PictureInfo& info, const PixelBudget& budget);
