// The batch tool's count of a 24-megapixel baseline JPEG (4:2:0, quality 90)
// against libjpeg-turbo decoding the same bytes alone, through its plain API,
// into a whole-picture Blue, Green, Red buffer.
#include "BenchJpeg.h"
#include "RatioReporter.h"

#include "analysis/ExactCounts.h"
#include "formats/OpenPicture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<std::uint8_t>& Jpeg()
{
    static const std::vector<std::uint8_t> file = EncodeJpeg(JpegRecipe{kWidth, kHeight}, PhotoLikeRgb(kWidth, kHeight), 90);
    return file;
}

// The candidate: what chromaxis-map does for a map of green against blue.
std::uint64_t CountJpeg(const std::vector<std::uint8_t>& file)
{
    PictureInput input(std::make_unique<MemorySource>(file));
    TExactCounts counts(Channel::Blue, Channel::Green);
    CountPicture(input, kDefaultBudget, counts);
    return counts.Pixels();
}

void SetThroughput(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3);
    state.counters["file_MiB"] = static_cast<double>(Jpeg().size()) / (1 << 20);
}

void BM_PlainDecode(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = Jpeg();
    std::vector<std::uint8_t> picture;
    for (auto _ : state) {
        PlainDecode(file, picture);
        benchmark::DoNotOptimize(picture.data());
    }
    SetThroughput(state);
}

void BM_CountPicture(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = Jpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(CountJpeg(file));
    SetThroughput(state);
}

// The processor time of every thread of the process so far, in seconds.
double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Both in turn, round by round, so a neighbour's build slows both alike: the
// ratio of each round's wall times, the median and worst over the rounds,
// and of the processor time both threads of the count took (what the count
// costs when no second core is free).
void BM_InTurn(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = Jpeg();
    std::vector<std::uint8_t> picture;
    std::vector<double> ratios, cpuRatios;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = ProcessSeconds();
        PlainDecode(file, picture);
        benchmark::DoNotOptimize(picture.data());
        const auto middle = Clock::now();
        const double cpuMiddle = ProcessSeconds();
        benchmark::DoNotOptimize(CountJpeg(file));
        const auto end = Clock::now();
        const double cpuEnd = ProcessSeconds();
        ratios.push_back(std::chrono::duration<double>(end - middle).count() /
                         std::chrono::duration<double>(middle - start).count());
        cpuRatios.push_back((cpuEnd - cpuMiddle) / (cpuMiddle - cpuStart));
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["ratio_median"] = Median(ratios);
    state.counters["ratio_worst"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["cpu_ratio_median"] = Median(cpuRatios);
}

}  // namespace

BENCHMARK(BM_PlainDecode)->Name("BM_PlainDecode/24MP_420_q90")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_CountPicture)->Name("BM_CountPicture/24MP_420_q90")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_InTurn)->Name("BM_InTurn/24MP_420_q90")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_CountPicture/24MP_420_q90/min_time:3.000", "BM_PlainDecode/24MP_420_q90/min_time:3.000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
