// Times BuildDistributionMap on 100-megapixel pictures against a walk that
// only reads each pixel's X and Y bytes and forms the cell index.
#include "RatioReporter.h"

#include "analysis/BuildDistributionMap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

constexpr int kSide = 10000;  // 100 megapixels

// Varied spreads its pixels over many cells of the map, while SingleColour puts all of them into
// one.
enum class Picture { Varied, SingleColour };

const TBitmap& GetPicture(Picture kind)
{
    // Each picture is filled on first use and kept until the program ends, about 300 MB apiece.
    // The benchmarks ask for it before their timed loops, so making it is not measured, and both
    // sides of a ratio read the same pixels.
    static TBitmap varied;
    static TBitmap single;
    TBitmap& picture = kind == Picture::Varied ? varied : single;
    if (picture.Empty()) {
        picture.Create(TPixelFormat::pf24bit, kSide, kSide);
        // The fixed seed gives the same picture in every run.
        std::mt19937 noise(12345);
        for (int y = 0; y < kSide; ++y) {
            std::uint8_t* row = picture.ScanLine(y);
            for (int x = 0; x < kSide; ++x) {
                std::uint8_t* p = row + 3 * x;
                if (kind == Picture::SingleColour) {
                    p[0] = 40; p[1] = 120; p[2] = 200;
                    continue;
                }
                // Smooth gradients with a little noise on top, as in a photograph.
                const unsigned n = noise();
                // One draw feeds all three channels from separate bits: 0 to 2, 3 to 5 and 6 to 9.
                // At x = 5000 the first byte is 128 plus 0 to 7; at x = 9999 it is 255 plus the
                // noise, and the cast wraps 262 to 6.
                p[0] = static_cast<std::uint8_t>(x * 256 / kSide + (n & 7));
                p[1] = static_cast<std::uint8_t>(y * 256 / kSide + ((n >> 3) & 7));
                p[2] = static_cast<std::uint8_t>((x + y) * 128 / kSide + ((n >> 6) & 15));
            }
        }
    }
    return picture;
}

TBitmap LoadedMap()
{
    TBitmap map;
    map.Create(TPixelFormat::pf24bit, 256, 256);
    return map;
}

void SetThroughput(benchmark::State& state, const TBitmap& picture)
{
    // The cast comes first so that the product is formed in 64 bits: ten iterations already make
    // 3,000,000,000 bytes, too many for an int.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * picture.Width() * picture.Height() * 3);
}

void BM_Walk(benchmark::State& state, Picture kind)
{
    const TBitmap& picture = GetPicture(kind);
    // Byte offsets of blue and green within a pixel, the same pair of channels that
    // BM_BuildDistributionMap passes.
    const int x = 0, y = 1;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (int r = 0; r < picture.Height(); ++r) {
            const std::uint8_t* p = picture.ScanLine(r);
            // Bytes 40 and 120 form 120 * 256 + 40 = 30760. Adding the indices up gives every read
            // a use, and the total needs the 64-bit sum.
            for (int c = 0; c < picture.Width(); ++c, p += 3)
                sum += static_cast<unsigned>(p[y]) * 256 + p[x];
        }
        benchmark::DoNotOptimize(sum);
    }
    SetThroughput(state, picture);
}

void BM_BuildDistributionMap(benchmark::State& state, Picture kind)
{
    const TBitmap& picture = GetPicture(kind);
    // One map serves all iterations, so its allocation stays out of the time.
    TBitmap map = LoadedMap();
    for (auto _ : state) {
        BuildDistributionMap(picture, map, Channel::Blue, Channel::Green, Channel::Red);
        benchmark::DoNotOptimize(map.Bits());
    }
    SetThroughput(state, picture);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Walk, varied_100MP, Picture::Varied)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildDistributionMap, varied_100MP, Picture::Varied)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Walk, single_colour_100MP, Picture::SingleColour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildDistributionMap, single_colour_100MP, Picture::SingleColour)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The part after the slash is the case name given to BENCHMARK_CAPTURE, so the two must be
    // changed together.
    RatioReporter reporter({
        {"BM_BuildDistributionMap/varied_100MP", "BM_Walk/varied_100MP"},
        {"BM_BuildDistributionMap/single_colour_100MP", "BM_Walk/single_colour_100MP"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
