// chromaxis-map making the map of a 100-megapixel 24-bit BMP, as a whole
// process, against a process that only read()s the file into a fresh buffer.
// Also reports each process's peak memory beside the file's size.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each benchmark hands a command line to Measure, which runs it as a child process through
// RunProcess and times it from fork to exit. The input picture belongs to one shared Fixture,
// built on the first GetFixture call and removed at normal exit. Building it takes place before
// the timed loop, so its cost stays out of the figures. At the end, main prints the map's time as
// a ratio of the plain read's, matching the two by benchmark name.
constexpr int kSide = 10000;

struct Fixture {
    fs::path dir;
    fs::path input;
    std::uintmax_t inputSize = 0;

    Fixture()
    {
        // The process id keeps two benches running at once out of each other's folder.
        dir = fs::temp_directory_path() / ("chromaxis-map-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        input = dir / "picture.bmp";
        WritePicture();
        // The stream in WritePicture closes when that function returns, so the size read here is
        // the complete one.
        inputSize = fs::file_size(input);
    }
    ~Fixture() { fs::remove_all(dir); }

    void WritePicture() const
    {
        const std::uint32_t rowSize = kSide * 3;  // 30000: already a multiple of 4
        const std::uint32_t imageSize = rowSize * kSide;
        std::vector<std::uint8_t> header(54);
        // Stores v lowest byte first, as BMP fields need: put(10, 54, 4) writes 54, 0, 0, 0.
        auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        header[0] = 'B';
        header[1] = 'M';
        put(2, 54 + imageSize, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, kSide, 4);
        put(22, kSide, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(34, imageSize, 4);
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), 54);
        std::vector<std::uint8_t> row(rowSize);
        // The fixed seed gives the same picture in every run.
        std::mt19937 noise(7);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const unsigned n = noise();
                // The cast wraps sums past 255: at x = 9999 the gradient is 255, so noise of 7
                // gives 262, stored as 6.
                row[3 * x] = static_cast<std::uint8_t>(x * 256 / kSide + (n & 7));
                row[3 * x + 1] = static_cast<std::uint8_t>(y * 256 / kSide + ((n >> 3) & 7));
                row[3 * x + 2] = static_cast<std::uint8_t>((n >> 6) & 255);
            }
            out.write(reinterpret_cast<const char*>(row.data()), rowSize);
        }
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

std::string ProgramBeside(const char* name)
{
    return (fs::canonical("/proc/self/exe").parent_path() / name).string();
}

// Runs a program to its end; returns its peak resident memory in bytes.
long RunProcess(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips static destructors; a plain exit here would let
        // the child delete the parent's fixture folder.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // wait4 reports this child's usage alone, where RUSAGE_CHILDREN would give the largest of all
    // children so far.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux gives ru_maxrss in kilobytes.
    return usage.ru_maxrss * 1024L;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv)
{
    Fixture& fixture = GetFixture();
    RunProcess(argv);  // warm the page cache
    long peak = 0;
    for (auto _ : state) {
        peak = RunProcess(argv);
        if (peak < 0) {
            state.SkipWithError("the program failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.inputSize));
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(fixture.inputSize);
}

void BM_ReadWholeFile(benchmark::State& state)
{
    Measure(state, {ProgramBeside("ReadWholeFile"), GetFixture().input.string()});
}

void BM_ChromaxisMap(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    Measure(state, {ProgramBeside("chromaxis-map"), fixture.input.string(), (fixture.dir / "map.bmp").string()});
}

void BM_ProcessBaseline(benchmark::State& state)
{
    Measure(state, {ProgramBeside("chromaxis-map"), "--help"});
}

}  // namespace

// The work happens in child processes, so this process's own CPU time would say little; wall time
// is used instead.
BENCHMARK(BM_ProcessBaseline)->Name("BM_ProcessBaseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWholeFile)->Name("BM_ReadWholeFile/100MP_24bit")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChromaxisMap)->Name("BM_ChromaxisMap/100MP_24bit")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // UseRealTime adds the "/real_time" suffix; with a name that doesn't match, RatioReporter
    // prints no ratio and no error.
    RatioReporter reporter({std::pair<std::string, std::string>{"BM_ChromaxisMap/100MP_24bit/real_time", "BM_ReadWholeFile/100MP_24bit/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
