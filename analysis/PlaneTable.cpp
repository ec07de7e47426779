/*
 * Works out a plane's value for all 2^24 colours on first request and hands out the same array
 * from then on. PlaneTable picks a slot and, under one lock, has Fill call PlaneValue for each
 * colour, split over several threads.
 */
#include "PlaneTable.h"

#include "core/OutOfResources.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Red by red, each thread a share of the 256 slices of 65,536 colours.
void Fill(std::uint8_t* table, Plane plane, ColourMatrix matrix)
{
    // hardware_concurrency gives 0 when it cannot tell; the clamp makes that one, the calling
    // thread alone.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    auto slices = [&](unsigned first) {
        for (unsigned red = first; red < 256; red += threads) {
            // Red is the index's top byte, so red 2 starts at 131,072. No two threads share a
            // slice, so the writes need no lock.
            std::uint8_t* out = table + (std::size_t{red} << 16);
            for (unsigned green = 0; green < 256; ++green)
                for (unsigned blue = 0; blue < 256; ++blue)
                    *out++ = PlaneValue(plane, matrix, static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                        static_cast<std::uint8_t>(red));
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(slices, t);
    slices(0);
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace

const std::uint8_t* PlaneTable(Plane plane, ColourMatrix matrix)
{
    // Index by plane and, for the planes that use one, the matrix.
    static std::mutex lock;
    static std::array<std::unique_ptr<std::uint8_t[]>, kPlanes * 2> tables;
    // A plane that uses no matrix takes its even slot for either one.
    const std::size_t slot = static_cast<std::size_t>(plane) * 2 + (UsesMatrix(plane) && matrix == ColourMatrix::Bt709 ? 1 : 0);
    const std::lock_guard<std::mutex> held(lock);
    std::unique_ptr<std::uint8_t[]>& table = tables.at(slot);
    if (!table) {
        TranslateBadAlloc([&] {
            auto made = std::make_unique_for_overwrite<std::uint8_t[]>(kPlaneTableSize);
            Fill(made.get(), plane, matrix);
            // Stored only once filled: a failed allocation leaves the slot empty, and the next
            // call tries again.
            table = std::move(made);
        });
    }
    return table.get();
}
