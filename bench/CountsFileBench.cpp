// Times reading a full counts CSV (every one of the 65,536 cells lit) back
// into a map's counts against reading the same counts from a NumPy array,
// both from files on disk through the tool's own FileSource.
#include "RatioReporter.h"

#include "analysis/CountsFile.h"

#include "core/ByteSource.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The counts of a large shoot: most cells in the thousands to millions, some
// up to ten billion, none empty, so the CSV has all 65,536 lines.
const TExactCounts& FullCounts()
{
    static const TExactCounts counts = [] {
        TExactCounts c(Channel::Blue, Channel::Green);
        std::mt19937_64 noise(2026);
        std::uniform_real_distribution<double> digits(0.0, 10.0);
        for (int row = 0; row < 256; ++row)
            for (int column = 0; column < 256; ++column)
                c.AddCell(column, row, static_cast<std::uint64_t>(std::pow(10.0, digits(noise))) + 1);
        return c;
    }();
    return counts;
}

// The counts written once as name.csv and name.npy in a folder of their own.
const std::filesystem::path& CountsFile(bool npy)
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("chromaxis-counts-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(f);
        std::ofstream csv(f / "full.csv", std::ios::binary);
        FullCounts().WriteCsv(csv);
        std::ofstream array(f / "full.npy", std::ios::binary);
        WriteCountsNpy(FullCounts(), array);
        return f;
    }();
    static const std::filesystem::path csv = folder / "full.csv", array = folder / "full.npy";
    return npy ? array : csv;
}

void BM_ReadCounts(benchmark::State& state, bool npy)
{
    const std::string path = CountsFile(npy).string();
    // One set of counts for every iteration: the reading is measured, not the counts' own making.
    TExactCounts counts(Channel::Blue, Channel::Green);
    for (auto _ : state) {
        FileSource source(path);
        AddCountsFile(source, counts);
        benchmark::DoNotOptimize(counts.At(255, 255));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadCounts, npy_65536_cells, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadCounts, csv_65536_cells, false)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_ReadCounts/csv_65536_cells", "BM_ReadCounts/npy_65536_cells"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(CountsFile(true).parent_path());
    return 0;
}
