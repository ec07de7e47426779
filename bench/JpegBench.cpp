// The batch tool's count of a 24-megapixel baseline JPEG (4:2:0, quality 90)
// against libjpeg-turbo decoding the same bytes alone, through its plain API,
// into a whole-picture Blue, Green, Red buffer.
#include "EncodeJpeg.h"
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

// Smooth shading, soft edges and slow ripples, as a photograph has, but no
// noise: quality 90 keeps it at a photograph's size per pixel.
std::vector<std::uint8_t> PhotoLikeRgb()
{
    std::vector<float> waveX(kWidth), waveY(kHeight), grainX(kWidth), grainY(kHeight);
    for (int x = 0; x < kWidth; ++x) {
        waveX[x] = std::sin(x / 97.0f) + 0.5f * std::sin(x / 13.0f);
        grainX[x] = std::sin(x / 2.3f) + std::sin(x / 5.9f);
    }
    for (int y = 0; y < kHeight; ++y) {
        waveY[y] = std::cos(y / 71.0f) + 0.5f * std::sin(y / 17.0f);
        grainY[y] = std::sin(y / 3.1f) + std::sin(y / 7.3f);
    }
    std::vector<std::uint8_t> rgb(std::size_t{3} * kWidth * kHeight);
    std::uint8_t* p = rgb.data();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x, p += 3) {
            const float dx = x - 2400.0f, dy = y - 1800.0f;
            const float disc = dx * dx + dy * dy < 1200.0f * 1200.0f ? 60.0f : 0.0f;
            // Fine texture (foliage, fabric) over the shading.
            const float shade = waveX[x] * waveY[y] + 0.4f * grainX[x] * grainY[y];
            p[0] = static_cast<std::uint8_t>(std::clamp(40.0f + x * 160.0f / kWidth + 30.0f * shade + disc, 0.0f, 255.0f));
            p[1] = static_cast<std::uint8_t>(std::clamp(60.0f + y * 140.0f / kHeight + 25.0f * waveX[x], 0.0f, 255.0f));
            p[2] = static_cast<std::uint8_t>(std::clamp(200.0f - (x + y) * 150.0f / (kWidth + kHeight) + 20.0f * waveY[y] - disc, 0.0f, 255.0f));
        }
    return rgb;
}

const std::vector<std::uint8_t>& Jpeg()
{
    static const std::vector<std::uint8_t> file = EncodeJpeg(PhotoLikeRgb(), kWidth, kHeight, 90);
    return file;
}

// The baseline: libjpeg's plain decode into one buffer for the whole picture.
void PlainDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& picture)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t{3} * cinfo.output_width;
    picture.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = picture.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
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
