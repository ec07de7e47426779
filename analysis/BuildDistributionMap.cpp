#include "BuildDistributionMap.h"

#include "Channel.h"
#include "ExactCounts.h"
#include "MapSide.h"

#include "core/Exception.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace {

[[noreturn]] void ThrowNoSuchCell()
{
    throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
}

void ClearMap(TBitmap& map)
{
    if (map.Empty())
        return;
    if (map.PixelFormat() != TPixelFormat::pf24bit)
        ThrowNoSuchCell();  // three bytes a pixel would run past its rows
    const std::size_t pixelBytes = static_cast<std::size_t>(map.Width()) * 3;
    for (int r = 0; r < map.Height(); ++r)
        std::memset(map.ScanLine(r), 0, pixelBytes);
}

inline void Increment(std::uint8_t* counter)
{
    const std::uint8_t v = *counter;
    *counter = static_cast<std::uint8_t>(v + (v != 255));
}

// A map short of rows or columns: each pixel looks its row up afresh, so
// the first pixel without a cell fails with everything before it counted.
void CountIntoPartialMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z)
{
    const int xByte = IndexOf(x), yByte = IndexOf(y), zByte = IndexOf(z);
    for (int r = 0; r < source.Height(); ++r) {
        const std::uint8_t* p = source.ScanLine(r);
        for (int c = 0; c < source.Width(); ++c, p += 3) {
            std::uint8_t* const row = map.ScanLine(p[yByte]);
            if (p[xByte] >= map.Width())
                ThrowNoSuchCell();
            Increment(row + 3 * p[xByte] + zByte);
        }
    }
}

// Clears the map and counts the source into it; the exact counts behind it,
// or nothing for a source without pixels.
std::optional<TExactCounts> Build(const TBitmap& source, TBitmap& map, const MapPlanes& planes, Channel z,
                                  const std::stop_token& stop)
{
    ClearMap(map);
    if (source.Empty())
        return std::nullopt;
    if (source.PixelFormat() != TPixelFormat::pf24bit)
        ThrowNoSuchCell();  // its pixels are not three bytes each

    const bool fullMap = map.Width() >= kMapSide && map.Height() >= kMapSide;
    if (!fullMap) {
        if (!planes.Channels())
            ThrowNoSuchCell();
        CountIntoPartialMap(source, map, *ChannelOfPlane(planes.x), *ChannelOfPlane(planes.y), z);
    }
    // The exact counts, the same engine as the batch tool's; on a full map
    // they are clipped at 255 into channel z.
    std::optional<TExactCounts> counts(std::in_place, planes);
    const auto width = static_cast<std::size_t>(source.Width());
    for (int r = 0; r < source.Height(); ++r) {
        if (stop.stop_requested())
            throw EAbort("");
        counts->AddPixels(source.ScanLine(r), width, 3);
    }
    if (fullMap)
        counts->FillMap(map, z, CountScale::Clip);
    return counts;
}

}  // namespace

void BuildDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z)
{
    Build(source, map, MapPlanes{PlaneOf(x), PlaneOf(y)}, z, {});
}

void BuildDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z, TExactCounts& counts)
{
    BuildDistributionMap(source, map, MapPlanes{PlaneOf(x), PlaneOf(y)}, z, counts);
}

void BuildDistributionMap(const TBitmap& source, TBitmap& map, const MapPlanes& planes, Channel z, TExactCounts& counts,
                          std::stop_token stop)
{
    std::optional<TExactCounts> found = Build(source, map, planes, z, stop);
    counts = found ? std::move(*found) : TExactCounts(planes);
}
