#pragma once

#include "MemoryBudget.h"

#include <cstdint>
#include <string>

// How much picture a reader may take on, for every format and every path
// (the window, the dialogs' preview, the maps, conversions). It is checked
// against the header before anything is allocated for the pixels; a picture
// beyond it is refused with EOverBudget. Readers hold a few rows, so the
// width bounds their memory; the pixel count bounds what the libraries
// cannot stream (interlaced PNG keeps half the picture, progressive JPEG all
// its coefficients), a raster of the whole picture, and the time a small
// file can make a reader spend.
// The memory budget travels with it, so no reader can take one limit and
// forget the other.
struct PixelBudget {
    std::uint64_t pixels = 0;  // width x height at most this
    std::uint32_t width = 0;   // a row at most this wide
    MemoryBudget* memory = nullptr;  // none: the process's own
};

// 2^28 pixels (16384 x 16384, well past 100-megapixel photos: 768 MiB as a
// 24-bit raster) and rows up to 2^20 pixels.
inline constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{1} << 28;
inline constexpr PixelBudget kDefaultBudget{kDefaultMaxPixels, std::uint32_t{1} << 20};

// The budget of at most maxPixels pixels; 0 lifts the limits (each format
// still stops where its own sizes would overflow).
PixelBudget BudgetOf(std::uint64_t maxPixels) noexcept;

struct PictureInfo;

// Throws EOverBudget, naming the picture's size and the limit it passes,
// when the picture does not fit the budget.
void CheckBudget(const PictureInfo& info, const PixelBudget& budget);

// "webp picture of 16384 x 16384 pixels": how refusals name a picture.
std::string PictureText(const PictureInfo& info);

MemoryBudget& MemoryOf(const PixelBudget& budget) noexcept;

// Reserves what reading the picture holds beyond the rows it hands on,
// before it is allocated (see MemoryBudget).
TReservation ReserveFor(const PictureInfo& info, const PixelBudget& budget, std::uint64_t bytes);
