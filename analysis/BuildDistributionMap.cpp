#include "BuildDistributionMap.h"

#include "core/Exception.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kCells = 256;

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

// Adds n to a counter that stops at 255.
inline void AddSaturating(std::uint8_t* counter, std::uint64_t n)
{
    const std::uint64_t sum = *counter + n;
    *counter = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
}

// The map's rows for every channel value, or null where the map lacks
// that row or is too narrow for every column.
using MapRows = std::array<std::uint8_t*, kCells>;

MapRows TakeMapRows(TBitmap& map)
{
    MapRows rows{};
    if (map.Empty() || map.Width() < kCells)
        return rows;
    const int available = map.Height() < kCells ? map.Height() : kCells;
    for (int r = 0; r < available; ++r)
        rows[r] = map.ScanLine(r);
    return rows;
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

    const MapRows mapRows = TakeMapRows(map);
    const int width = source.Width();
    const int height = source.Height();

    // Neighbouring pixels often share a cell (always, in a picture of one
    // colour). Counting such a run in a register and adding it once avoids
    // making every pixel wait for the store of the one before it.
    std::uint8_t* pending = nullptr;
    std::uint64_t run = 0;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* p = source.ScanLine(r);
        const std::uint8_t* const end = p + static_cast<std::size_t>(width) * 3;
        for (; p != end; p += 3) {
            std::uint8_t* const row = mapRows[p[y]];
            if (row == nullptr) {
                if (pending != nullptr)
                    AddSaturating(pending, run);
                ThrowNoSuchCell();
            }
            std::uint8_t* const counter = row + 3 * p[x] + z;
            if (counter == pending) {
                ++run;
            } else {
                if (pending != nullptr)
                    AddSaturating(pending, run);
                pending = counter;
                run = 1;
            }
        }
    }
    if (pending != nullptr)
        AddSaturating(pending, run);
}
