/*
 * Computes view zooms: the next one along a fixed ascending table, or the one that fits a picture
 * into a given room.
 */
#include "ViewZoom.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<double, 15> kZooms{1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1, 1.5, 2, 3, 4, 6, 8, 12, 16};

}  // namespace

double StepZoom(double zoom, int steps)
{
    // From a zoom between two steps (a fit), the first step goes to the next one.
    for (; steps > 0; --steps) {
        // The tiny factor makes a zoom a rounding error below a step count as that step. From 0.4
        // one step up gives 1/2 and one down 1/3; beyond either end the zoom stays at the limit.
        const auto next = std::upper_bound(kZooms.begin(), kZooms.end(), zoom * (1 + 1e-9));
        zoom = next == kZooms.end() ? kZooms.back() : *next;
    }
    for (; steps < 0; ++steps) {
        const auto next = std::lower_bound(kZooms.begin(), kZooms.end(), zoom * (1 - 1e-9));
        zoom = next == kZooms.begin() ? kZooms.front() : *std::prev(next);
    }
    return zoom;
}

double FitZoom(QSize picture, QSize room)
{
    if (picture.isEmpty() || room.isEmpty())
        return 1;
    // The tighter side decides: 400x300 in 200x200 gives 0.5, not 0.67.
    return std::min(double(room.width()) / picture.width(), double(room.height()) / picture.height());
}
