#include "CellTable.h"

#include "MapSide.h"

#include "core/OutOfResources.h"
#include "core/PixelBuffer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

// Red by red, each thread a share of the 256 slices of 65,536 colours.
void FillCellTable(std::uint16_t* table, const MapPlanes& planes)
{
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    auto slices = [&](unsigned first) {
        for (unsigned red = first; red < 256; red += threads) {
            std::uint16_t* out = table + (std::size_t{red} << 16);
            // In CellTableIndex's order: green by green, a run of all 256 blues.
            std::uint8_t xs[256], ys[256];
            for (unsigned green = 0; green < 256; ++green) {
                const auto g = static_cast<std::uint8_t>(green);
                const auto r = static_cast<std::uint8_t>(red);
                PlaneRun(planes.x, planes.matrix, g, r, 0, 256, xs);
                PlaneRun(planes.y, planes.matrix, g, r, 0, 256, ys);
                for (unsigned blue = 0; blue < 256; ++blue)
                    *out++ = static_cast<std::uint16_t>(MapCell(xs[blue], ys[blue]));
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(slices, t);
    slices(0);
    for (std::thread& helper : helpers)
        helper.join();
}

const std::uint16_t* CellTable(const MapPlanes& planes)
{
    static std::mutex lock;
    static std::map<std::tuple<Plane, Plane, ColourMatrix>, std::unique_ptr<TPixelBuffer>> tables;
    // Planes that use no matrix share one table whatever the matrix.
    const auto key = std::tuple(planes.x, planes.y, planes.UseMatrix() ? planes.matrix : ColourMatrix::Bt601);
    const std::lock_guard<std::mutex> held(lock);
    std::unique_ptr<TPixelBuffer>& table = tables[key];
    if (!table) {
        // A pixel buffer asks for huge pages: look-ups all over 32 MiB would
        // otherwise miss the TLB on most pixels of a noisy picture.
        auto made = TranslateBadAlloc([] { return std::make_unique<TPixelBuffer>(kCellTableSize * sizeof(std::uint16_t)); });
        FillCellTable(reinterpret_cast<std::uint16_t*>(made->Data()), planes);
        table = std::move(made);
    }
    return reinterpret_cast<const std::uint16_t*>(table->Data());
}
