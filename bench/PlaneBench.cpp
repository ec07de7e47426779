// The map of a 100-megapixel 24-bit BMP in other planes against its
// blue-green map, both counted as the batch tool counts a BMP (CountPicture,
// on two cores), from memory so the disk stays out of it: on a picture of
// smooth gradients, as in a photograph, and on noise, where every pixel's
// colour is new; with the kernels counting picks, then with AVX2 forced.
// And each instruction set's kernels alone on one batch.
#include "RatioReporter.h"

#include "analysis/PlaneValues.h"
#include "formats/OpenPicture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSide = 10000;  // 100 megapixels

enum class Picture { Varied, Noise };

// A bottom-up 24-bit BMP with a 40-byte header; rows of 30,000 bytes need no padding.
const std::vector<std::uint8_t>& GetBmp(Picture kind)
{
    static std::vector<std::uint8_t> files[2];
    std::vector<std::uint8_t>& file = files[kind == Picture::Varied ? 0 : 1];
    if (!file.empty())
        return file;
    const std::uint32_t rowBytes = 3 * kSide;
    const std::uint32_t dataBytes = rowBytes * kSide;
    file.assign(54 + std::size_t(dataBytes), 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    file[26] = 1;
    file[28] = 24;
    std::mt19937 noise(12345);
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* p = file.data() + 54 + std::size_t(y) * rowBytes;
        for (int x = 0; x < kSide; ++x, p += 3) {
            const unsigned n = noise();
            if (kind == Picture::Noise) {
                p[0] = static_cast<std::uint8_t>(n);
                p[1] = static_cast<std::uint8_t>(n >> 8);
                p[2] = static_cast<std::uint8_t>(n >> 16);
                continue;
            }
            // Smooth gradients with a little noise on top, as in a photograph.
            p[0] = static_cast<std::uint8_t>(x * 256 / kSide + (n & 7));
            p[1] = static_cast<std::uint8_t>(y * 256 / kSide + ((n >> 3) & 7));
            p[2] = static_cast<std::uint8_t>((x + y) * 128 / kSide + ((n >> 6) & 15));
        }
    }
    return file;
}

// The map counted with one instruction set's kernels (Best: those counting
// picks on this processor).
void BM_Map(benchmark::State& state, Picture kind, MapPlanes planes, PlaneKernels kernels)
{
    if (!UsePlaneKernels(kernels)) {
        state.SkipWithError("this processor lacks these kernels");
        return;
    }
    const std::vector<std::uint8_t>& file = GetBmp(kind);
    for (auto _ : state) {
        PictureInput input(std::make_unique<MemorySource>(file));
        TExactCounts counts(planes);
        CountPicture(input, kDefaultBudget, counts);
        benchmark::DoNotOptimize(counts.Largest());
    }
    UsePlaneKernels(PlaneKernels::Best);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}

// A batch of 3-byte pixels of noise.
std::vector<std::uint8_t> NoiseBatch()
{
    std::mt19937 noise(99);
    std::vector<std::uint8_t> pixels(3 * kPlaneBatch);
    for (std::uint8_t& byte : pixels)
        byte = static_cast<std::uint8_t>(noise());
    return pixels;
}

// The values of both planes of one batch of noise, over and over: the
// kernels of one instruction set alone, one core, no counting.
void BM_Values(benchmark::State& state, MapPlanes planes, PlaneKernels kernels)
{
    if (!UsePlaneKernels(kernels)) {
        state.SkipWithError("this processor lacks these kernels");
        return;
    }
    const std::vector<std::uint8_t> pixels = NoiseBatch();
    TChannelRuns runs;
    SplitPixels(pixels.data(), kPlaneBatch, 3, runs);
    std::uint8_t xs[kPlaneBatch], ys[kPlaneBatch];
    for (auto _ : state) {
        PlanePairValues(planes, runs, xs, ys);
        benchmark::DoNotOptimize(xs);
        benchmark::DoNotOptimize(ys);
    }
    UsePlaneKernels(PlaneKernels::Best);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPlaneBatch));
}

// Taking a batch of 3-byte pixels apart into runs of their channels.
void BM_Split(benchmark::State& state, PlaneKernels kernels)
{
    if (!UsePlaneKernels(kernels)) {
        state.SkipWithError("this processor lacks these kernels");
        return;
    }
    const std::vector<std::uint8_t> pixels = NoiseBatch();
    TChannelRuns runs;
    for (auto _ : state) {
        SplitPixels(pixels.data(), kPlaneBatch, 3, runs);
        benchmark::DoNotOptimize(runs.blue);
    }
    UsePlaneKernels(PlaneKernels::Best);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPlaneBatch));
}

const MapPlanes kBlueGreen{Plane::Blue, Plane::Green};
const MapPlanes kCbCr{Plane::Cb, Plane::Cr, ColourMatrix::Bt709};
const MapPlanes kHueSaturation{Plane::Hue, Plane::Saturation};
const MapPlanes kLabAB{Plane::LabA, Plane::LabB};
const MapPlanes kLumaRed{Plane::Luma, Plane::Red};
const MapPlanes kValueLabL{Plane::Value, Plane::LabL};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Every plane is in one of the pairs; lab-l stands alone beside value.
    const std::pair<const char*, MapPlanes> pairs[] = {{"cb_cr", kCbCr},        {"hue_saturation", kHueSaturation},
                                                       {"lab_a_lab_b", kLabAB}, {"luma_red", kLumaRed},
                                                       {"value_lab_l", kValueLabL}};
    const std::pair<const char*, PlaneKernels> sets[] = {
        {"portable", PlaneKernels::Portable}, {"avx2", PlaneKernels::Avx2}, {"avx512", PlaneKernels::Avx512}};
    const std::pair<const char*, Picture> pictures[] = {{"varied_100MP", Picture::Varied},
                                                        {"noise_100MP", Picture::Noise}};
    std::vector<std::pair<std::string, std::string>> ratios;
    // Each map as counting makes it, then with AVX2 forced, against the
    // blue-green map, which uses no kernels.
    for (const auto& [pictureName, picture] : pictures) {
        const std::string baseline = "BM_Map/blue_green/" + std::string(pictureName);
        benchmark::RegisterBenchmark(baseline.c_str(), BM_Map, picture, kBlueGreen, PlaneKernels::Best)
            ->Unit(benchmark::kMillisecond);
        for (const auto& [pairName, planes] : pairs)
            for (const char* set : {"", "/avx2"}) {
                const std::string name = "BM_Map/" + std::string(pairName) + "/" + pictureName + set;
                benchmark::RegisterBenchmark(name.c_str(), BM_Map, picture, planes,
                                             *set != 0 ? PlaneKernels::Avx2 : PlaneKernels::Best)
                    ->Unit(benchmark::kMillisecond);
                ratios.emplace_back(name, baseline);
            }
    }
    // Each pair of planes with each instruction set's kernels.
    for (const auto& [setName, kernels] : sets) {
        benchmark::RegisterBenchmark(("BM_Split/" + std::string(setName)).c_str(), BM_Split, kernels);
        for (const auto& [pairName, planes] : pairs)
            benchmark::RegisterBenchmark(("BM_Values/" + std::string(pairName) + "/" + setName).c_str(), BM_Values,
                                         planes, kernels);
    }
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
