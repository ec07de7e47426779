#include "BuildDistributionMap.h"

#include "MapSide.h"

#include "core/Exception.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

[[noreturn]] void ThrowNoSuchCell()
{
    throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
}

void CheckChannel(int channel)
{
    if (channel < 0 || channel > 2)
        throw EInvalidGraphicOperation("Invalid channel index");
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

inline void AddSaturating(std::uint8_t* counter, unsigned n)
{
    const unsigned sum = *counter + n;
    *counter = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
}

// The counter byte of every map row, indexed by channel value.
using CounterRows = std::array<std::uint8_t*, kMapSide>;

// A map with every cell: no lookup can fail. Pixels go eight at a time, and
// eight that land on one cell (a picture of one colour, a flat sky) add 8 to
// it at once: a pixel then seldom waits for the store of the one before.
template <int X, int Y>
void CountIntoFullMap(const TBitmap& source, const CounterRows& rows)
{
    constexpr int kGroup = 8;
    const int width = source.Width();
    for (int r = 0; r < source.Height(); ++r) {
        const std::uint8_t* p = source.ScanLine(r);
        const std::uint8_t* const end = p + static_cast<std::size_t>(width) * 3;
        for (; end - p >= 3 * kGroup; p += 3 * kGroup) {
            std::uint8_t* c[kGroup];
            bool same = true;
            for (int i = 0; i < kGroup; ++i) {
                c[i] = rows[p[3 * i + Y]] + 3 * p[3 * i + X];
                same &= c[i] == c[0];
            }
            if (same) {
                AddSaturating(c[0], kGroup);
                continue;
            }
            for (int i = 0; i < kGroup; ++i)
                Increment(c[i]);
        }
        for (; p != end; p += 3)
            Increment(rows[p[Y]] + 3 * p[X]);
    }
}

template <int X>
void CountWithX(const TBitmap& source, const CounterRows& rows, int y)
{
    switch (y) {
    case 0: return CountIntoFullMap<X, 0>(source, rows);
    case 1: return CountIntoFullMap<X, 1>(source, rows);
    default: return CountIntoFullMap<X, 2>(source, rows);
    }
}

// A map short of rows or columns: each pixel looks its row up afresh, so
// the first pixel without a cell fails with everything before it counted.
void CountIntoPartialMap(const TBitmap& source, TBitmap& map, int x, int y, int z)
{
    for (int r = 0; r < source.Height(); ++r) {
        const std::uint8_t* p = source.ScanLine(r);
        for (int c = 0; c < source.Width(); ++c, p += 3) {
            std::uint8_t* const row = map.ScanLine(p[y]);
            if (p[x] >= map.Width())
                ThrowNoSuchCell();
            Increment(row + 3 * p[x] + z);
        }
    }
}

}  // namespace

void BuildDistributionMap(const TBitmap& source, TBitmap& map, int x, int y, int z)
{
    CheckChannel(x);
    CheckChannel(y);
    CheckChannel(z);
    ClearMap(map);
    if (source.Empty())
        return;
    if (source.PixelFormat() != TPixelFormat::pf24bit)
        ThrowNoSuchCell();  // its pixels are not three bytes each

    if (map.Width() < kMapSide || map.Height() < kMapSide) {
        CountIntoPartialMap(source, map, x, y, z);
        return;
    }
    CounterRows rows;
    for (int r = 0; r < kMapSide; ++r)
        rows[r] = map.ScanLine(r) + z;
    switch (x) {
    case 0: return CountWithX<0>(source, rows, y);
    case 1: return CountWithX<1>(source, rows, y);
    default: return CountWithX<2>(source, rows, y);
    }
}
