// Every 24-bit colour's value in one plane, as counting works it out, written
// to standard output as 2^24 bytes, red by red, green by green, blue by blue:
// for comparing the planes with other libraries' conversions
// (scripts/compare-opencv.py). Usage: PlaneValuesDump PLANE [bt601|bt709]
#include "analysis/PlaneValues.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    const auto plane = argc > 1 ? ParsePlane(argv[1]) : std::nullopt;
    const auto matrix = argc > 2 ? ParseMatrix(argv[2]) : std::optional(ColourMatrix::Bt601);
    if (!plane || !matrix) {
        std::fprintf(stderr, "usage: PlaneValuesDump PLANE [bt601|bt709]\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels(3 * 65536), values(65536);
    TChannelRuns runs;
    for (int r = 0; r < 256; ++r) {
        for (std::size_t i = 0; i < 65536; ++i) {
            pixels[3 * i] = static_cast<std::uint8_t>(i);
            pixels[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            pixels[3 * i + 2] = static_cast<std::uint8_t>(r);
        }
        for (std::size_t first = 0; first < 65536; first += runs.count) {
            SplitPixels(pixels.data() + 3 * first, 65536 - first, 3, runs);
            PlaneValues(*plane, *matrix, runs, values.data() + first);
        }
        if (std::fwrite(values.data(), 1, values.size(), stdout) != values.size())
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
