#include "Graticule.h"

#include "Channel.h"
#include "MapSide.h"

#include "core/Exception.h"

#include <algorithm>
#include <array>

namespace {

struct Bgr {
    std::uint8_t b, g, r;
};

// The six colours of the bars, at 75 % (191) and at full strength.
constexpr std::array<Bgr, 6> kBars75{{{0, 0, 191}, {191, 0, 191}, {191, 0, 0}, {191, 191, 0}, {0, 191, 0}, {0, 191, 191}}};
constexpr std::array<Bgr, 6> kHues{{{0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255}}};

constexpr int kBoxReach = 2;    // a box of 5 x 5 cells, drawn as its outline
constexpr int kCrossReach = 3;  // arms of 3 cells each way
constexpr int kTick = 8;        // cells from saturation 255 down

bool Is(const MapPlanes& planes, Plane a, Plane b)
{
    return (planes.x == a && planes.y == b) || (planes.x == b && planes.y == a);
}

void Add(std::vector<std::pair<int, int>>& cells, int column, int row)
{
    if (column >= 0 && column < kMapSide && row >= 0 && row < kMapSide)
        cells.emplace_back(column, row);
}

}  // namespace

bool HasGraticule(const MapPlanes& planes)
{
    return Is(planes, Plane::Cb, Plane::Cr) || Is(planes, Plane::Hue, Plane::Saturation);
}

std::vector<std::pair<int, int>> GraticuleCells(const MapPlanes& planes)
{
    std::vector<std::pair<int, int>> cells;
    // Marks are worked out as (x, y) of the planes in the order below, and
    // turned over when the map has them the other way round.
    const bool swapped = planes.x == Plane::Cr || planes.x == Plane::Saturation;
    const auto add = [&](int u, int v) { swapped ? Add(cells, v, u) : Add(cells, u, v); };
    if (Is(planes, Plane::Cb, Plane::Cr)) {
        for (const Bgr& c : kBars75) {
            const int cb = PlaneValue(Plane::Cb, planes.matrix, c.b, c.g, c.r);
            const int cr = PlaneValue(Plane::Cr, planes.matrix, c.b, c.g, c.r);
            for (int d = -kBoxReach; d <= kBoxReach; ++d) {
                add(cb + d, cr - kBoxReach);
                add(cb + d, cr + kBoxReach);
                if (d != -kBoxReach && d != kBoxReach) {
                    add(cb - kBoxReach, cr + d);
                    add(cb + kBoxReach, cr + d);
                }
            }
        }
        for (int d = -kCrossReach; d <= kCrossReach; ++d) {
            add(128 + d, 128);
            if (d != 0)
                add(128, 128 + d);
        }
    } else if (Is(planes, Plane::Hue, Plane::Saturation)) {
        for (const Bgr& c : kHues) {
            const int hue = PlaneValue(Plane::Hue, planes.matrix, c.b, c.g, c.r);
            for (int s = kMapSide - kTick; s < kMapSide; ++s)
                add(hue, s);
        }
    }
    return cells;
}

void DrawGraticule(TBitmap& map, const MapPlanes& planes, Channel z)
{
    if (map.PixelFormat() != TPixelFormat::pf24bit || map.Width() < kMapSide || map.Height() < kMapSide)
        throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
    for (const auto& [column, row] : GraticuleCells(planes))
        for (const Channel channel : kEveryChannel)
            if (channel != z)
                map.ScanLine(row)[3 * column + IndexOf(channel)] = 255;
}
