#pragma once

#include "Plane.h"

#include <cstddef>
#include <cstdint>

// The planes' values of many pixels at once, for counting a picture in
// planes other than its channels: PlaneValue's values exactly, worked out a
// vector of pixels at a time with no table of every colour, so the cost
// does not grow with how many colours a picture has.

// The most pixels a batch holds.
inline constexpr std::size_t kPlaneBatch = 2048;

// A batch of pixels as runs of their blues, greens and reds.
struct TChannelRuns {
    std::uint8_t blue[kPlaneBatch];
    std::uint8_t green[kPlaneBatch];
    std::uint8_t red[kPlaneBatch];
    std::size_t count = 0;
};

// The instruction sets the values are built for: the same source each time.
// Best is the best one the processor has, which counting uses unless
// UsePlaneKernels says otherwise.
enum class PlaneKernels { Portable, Avx2, Avx512, Best };
bool HasPlaneKernels(PlaneKernels kernels) noexcept;

// Makes everything below use `kernels` from now on, Best to go back; false,
// changing nothing, where the processor lacks them. For tests and
// benchmarks that hold each set to the others; not to be called while
// anything counts.
bool UsePlaneKernels(PlaneKernels kernels) noexcept;

// Up to kPlaneBatch pixels of blue, green, red bytes, `step` (3 or 4) apart.
void SplitPixels(const std::uint8_t* pixels, std::size_t count, int step, TChannelRuns& runs) noexcept;

// PlaneValue of each pixel of the batch, into out[0 .. runs.count).
void PlaneValues(Plane plane, ColourMatrix matrix, const TChannelRuns& runs, std::uint8_t* out) noexcept;

// Both planes of a map: the work two lab planes, or hue and saturation,
// share is done once.
void PlanePairValues(const MapPlanes& planes, const TChannelRuns& runs, std::uint8_t* xs, std::uint8_t* ys) noexcept;

// The map cells (MapCell(xs[i], ys[i])) of a batch's two planes' values.
void PlanePairCells(const std::uint8_t* xs, const std::uint8_t* ys, std::size_t count, std::uint16_t* cells) noexcept;
