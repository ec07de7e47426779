// Whole processes on 100-megapixel pictures (and folders of small or photo-sized
// ones, one job against two), rounds taken in turn so a busy
// machine slows each side alike: chromaxis-map making a map, against a
// process that read()s the whole file; maps in other planes against the
// blue-green map; chromaxis-map --convert, for the
// spread of its runs; and the preview's reader, in this process. Each
// reports median and worst, user and system time and peak memory; the label
// names the goal.
//
// The pictures are made in a temporary folder, or taken from
// CHROMAXIS_BENCH_24BIT and CHROMAXIS_BENCH_8BIT when those name files.
// The counters read best as columns: StreamBench --benchmark_counters_tabular=true
#include "BenchJpeg.h"
#include "ProcessRuns.h"
#include "tests/Bombs.h"

#include "bmp/ReadBmpPreview.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace process_runs;

namespace {

constexpr int kSide = 10000;  // 100 megapixels
constexpr int kRounds = 9;

void Put(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>(value >> (8 * i)));
}

void WriteHeader(std::ofstream& out, int bits, std::uint32_t tableBytes, std::uint32_t imageBytes)
{
    out.put('B');
    out.put('M');
    Put(out, 54 + tableBytes + imageBytes, 4);
    Put(out, 0, 4);
    Put(out, 54 + tableBytes, 4);
    Put(out, 40, 4);
    Put(out, kSide, 4);
    Put(out, kSide, 4);
    Put(out, 1, 2);
    Put(out, static_cast<std::uint32_t>(bits), 2);
    Put(out, 0, 4);
    Put(out, imageBytes, 4);
    Put(out, 0, 16);
}

struct TFiles {
    fs::path dir;
    std::string rgb24, pal8, claim, output;

    TFiles()
    {
        dir = fs::temp_directory_path() / ("chromaxis-stream-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        output = (dir / "out.bmp").string();
        claim = (dir / "claim.bmp").string();
        {
            // A 1 KB file claiming 32768 x 32768 pixels.
            std::ofstream out(claim, std::ios::binary);
            out.put('B');
            out.put('M');
            Put(out, 1024, 4);
            Put(out, 0, 4);
            Put(out, 54, 4);
            Put(out, 40, 4);
            Put(out, 32768, 4);
            Put(out, 32768, 4);
            Put(out, 1, 2);
            Put(out, 24, 2);
            Put(out, 0, 24);
            for (int i = 54; i < 1024; ++i)
                out.put(static_cast<char>(i * 37));
        }
        const char* given24 = std::getenv("CHROMAXIS_BENCH_24BIT");
        const char* given8 = std::getenv("CHROMAXIS_BENCH_8BIT");
        rgb24 = given24 != nullptr ? given24 : (dir / "rgb24.bmp").string();
        pal8 = given8 != nullptr ? given8 : (dir / "pal8.bmp").string();
        std::mt19937 noise(7);
        if (given24 == nullptr) {
            std::ofstream out(rgb24, std::ios::binary);
            WriteHeader(out, 24, 0, 3u * kSide * kSide);
            std::vector<char> row(3 * kSide);
            for (int y = 0; y < kSide; ++y) {
                for (char& b : row)
                    b = static_cast<char>(noise() >> 11);
                out.write(row.data(), static_cast<std::streamsize>(row.size()));
            }
        }
        if (given8 == nullptr) {
            std::ofstream out(pal8, std::ios::binary);
            WriteHeader(out, 8, 1024, std::uint32_t(kSide) * kSide);
            for (int i = 0; i < 256; ++i)
                Put(out, static_cast<std::uint32_t>(i * 0x010203u), 4);
            std::vector<char> row(kSide);
            for (int y = 0; y < kSide; ++y) {
                for (char& b : row)
                    b = static_cast<char>(noise() >> 9);
                out.write(row.data(), static_cast<std::streamsize>(row.size()));
            }
        }
    }
    ~TFiles() { fs::remove_all(dir); }
};

TFiles& Files()
{
    static TFiles files;
    return files;
}

// The process with `feed` piped into its standard input by cat, as a pipe
// of frames from another program gives them; the figures are its own.
TRun RunPiped(const std::string& feed, const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t feeder = fork();
    if (feeder == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl("/bin/cat", "cat", feed.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int savedIn = dup(STDIN_FILENO);
    dup2(pipeFds[0], STDIN_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const TRun run = RunProcess(argv);
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    int status = 0;
    waitpid(feeder, &status, 0);
    return run;
}

// Runs the baseline and the candidate in turn, kRounds times each, so both
// see the machine as it is; false (the benchmark skipped) when one fails.
bool RunInTurn(benchmark::State& state, const std::vector<std::string>& baseline,
               const std::vector<std::string>& candidate, TSeries& base, TSeries& runs)
{
    for (int round = 0; round < kRounds; ++round) {
        const TRun b = RunProcess(baseline);
        const TRun r = RunProcess(candidate);
        if (!b.ok || !r.ok) {
            state.SkipWithError("a process failed");
            return false;
        }
        base.Add(b);
        runs.Add(r);
    }
    return true;
}

// chromaxis-map's map of a file against read() of the whole file, round by round.
void MapAgainstBaseline(benchmark::State& state, const std::string& path, const char* goal)
{
    state.SetLabel(goal);
    const std::vector<std::string> baseline = {Beside("ReadWholeFile"), path};
    const std::vector<std::string> stream = {Beside("chromaxis-map"), path, Files().output};
    RunProcess(baseline);  // the page cache warm
    RunProcess(stream);
    for (auto _ : state) {
        TSeries base, mapped;
        if (!RunInTurn(state, baseline, stream, base, mapped))
            return;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < base.seconds.size(); ++i)
            ratios.push_back(mapped.seconds[i] / base.seconds[i]);
        Report(state, "base_", base);
        Report(state, "map_", mapped);
        state.counters["ratio_median"] = Median(mapped.seconds) / Median(base.seconds);
        state.counters["ratio_worst"] = Worst(ratios);
    }
}

void BM_Map24bit_100MP(benchmark::State& state)
{
    MapAgainstBaseline(state, Files().rgb24, "goal: ratio <= 0.6, peak <= 16 MiB");
}
void BM_Map8bit_100MP(benchmark::State& state)
{
    MapAgainstBaseline(state, Files().pal8, "goal: ratio <= 1.0, peak <= 16 MiB");
}

// Two processes in turn, round by round: the candidate's median time as a
// ratio of the baseline's.
void RatioInTurn(benchmark::State& state, const std::vector<std::string>& baseline,
                 const std::vector<std::string>& candidate)
{
    RunProcess(baseline);
    RunProcess(candidate);
    for (auto _ : state) {
        TSeries base, runs;
        if (!RunInTurn(state, baseline, candidate, base, runs))
            return;
        Report(state, "base_", base);
        Report(state, "", runs);
        state.counters["ratio_median"] = Median(runs.seconds) / Median(base.seconds);
    }
}

// A map in other planes against the blue-green map of the same 24-bit
// picture, whole processes in turn; the peaks side by side show the memory
// the planes take.
void BM_Planes24bit_100MP(benchmark::State& state, const char* x, const char* y)
{
    state.SetLabel("goal: ratio <= 1.5, peak as the blue-green map's");
    const std::vector<std::string> blueGreen = {Beside("chromaxis-map"), Files().rgb24, Files().output};
    const std::vector<std::string> planes = {Beside("chromaxis-map"), "--x", x, "--y", y, Files().rgb24,
                                             Files().output};
    RatioInTurn(state, blueGreen, planes);
}

// The spread of --convert's runs: the worst against the median, beside a
// process that writes as many bytes the same way, round by round, whose
// spread is what the system's page cache gives any writer of such a file.
void BM_Convert8bit_100MP(benchmark::State& state)
{
    state.SetLabel("goal: worst <= 1.5 x median");
    const std::vector<std::string> convert = {Beside("chromaxis-map"), "--convert", Files().pal8, Files().output};
    RunProcess(convert);
    const std::vector<std::string> baseline = {Beside("WriteFileOfSize"), std::to_string(fs::file_size(Files().output)),
                                               Files().output};
    RunProcess(baseline);
    for (auto _ : state) {
        TSeries base, runs;
        if (!RunInTurn(state, baseline, convert, base, runs))
            return;
        Report(state, "base_", base);
        Report(state, "", runs);
        state.counters["base_worst_per_median"] = Worst(base.seconds) / Median(base.seconds);
        state.counters["worst_per_median"] = Worst(runs.seconds) / Median(runs.seconds);
    }
}

// A batch's cost per input must not grow with the number of inputs: 4,000
// small pictures against 500 of them, round by round; linear is 8 x.
void BM_Batch4000Against500(benchmark::State& state)
{
    state.SetLabel("goal: ratio <= 9");
    const fs::path folder = Files().dir / "batch";
    fs::create_directories(folder);
    std::vector<std::string> many = {Beside("chromaxis-map"), "--out-dir", (folder / "maps").string()};
    std::mt19937 noise(3);
    for (int i = 0; i < 4000; ++i) {
        const std::string path = (folder / "p").string() + std::to_string(i) + ".bmp";
        std::ofstream out(path, std::ios::binary);
        constexpr int kSmall = 16;
        out.put('B');
        out.put('M');
        Put(out, 54 + 3 * kSmall * kSmall, 4);
        Put(out, 0, 4);
        Put(out, 54, 4);
        Put(out, 40, 4);
        Put(out, kSmall, 4);
        Put(out, kSmall, 4);
        Put(out, 1, 2);
        Put(out, 24, 2);
        Put(out, 0, 24);
        for (int b = 0; b < 3 * kSmall * kSmall; ++b)
            out.put(static_cast<char>(noise()));
        many.push_back(path);
    }
    RatioInTurn(state, {many.begin(), many.begin() + 3 + 500}, many);
}

// 500 photos of 640 x 480 as JPEG (4:2:0, quality 90), made once.
const std::vector<std::string>& Photos()
{
    static const std::vector<std::string> photos = [] {
        const fs::path folder = Files().dir / "photos";
        fs::create_directories(folder);
        std::vector<std::string> paths;
        constexpr int kWidth = 640, kHeight = 480;
        std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
        std::mt19937 noise(11);
        for (int i = 0; i < 500; ++i) {
            // Smooth colours with a little noise, as a photo has.
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
                    p[0] = static_cast<std::uint8_t>(x * 255 / kWidth + i + noise() % 8);
                    p[1] = static_cast<std::uint8_t>(y * 255 / kHeight + noise() % 8);
                    p[2] = static_cast<std::uint8_t>((x + y + 3 * i) / 5 + noise() % 8);
                }
            const std::vector<std::uint8_t> jpeg = EncodeJpeg(JpegRecipe{kWidth, kHeight}, rgb, 90);
            const std::string path = (folder / ("photo" + std::to_string(i) + ".jpg")).string();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
            paths.push_back(path);
        }
        return paths;
    }();
    return photos;
}

// The tool's command line: the options, then the inputs.
std::vector<std::string> MapToolOn(const std::vector<std::string>& inputs, std::vector<std::string> options)
{
    options.insert(options.begin(), Beside("chromaxis-map"));
    options.insert(options.end(), inputs.begin(), inputs.end());
    return options;
}

std::vector<std::string> MapTool(std::vector<std::string> options)
{
    return MapToolOn(Photos(), std::move(options));
}

// The batch on every core (2 here) against one job.
void BM_Jobs2Against1_500Jpeg(benchmark::State& state)
{
    state.SetLabel("goal: ratio <= 0.56");
    const std::string maps = (Files().dir / "maps").string();
    RatioInTurn(state, MapTool({"--jobs", "1", "--out-dir", maps}), MapTool({"--jobs", "2", "--out-dir", maps}));
}

// 4,000 PNG pictures of 64 x 64 pixels of noise, made once: a folder of
// small files, where a job's cost per input is what shows.
const std::vector<std::string>& SmallPngs()
{
    static const std::vector<std::string> paths = [] {
        const fs::path folder = Files().dir / "small";
        fs::create_directories(folder);
        std::vector<std::string> written;
        std::mt19937 noise(13);
        for (int i = 0; i < 4000; ++i) {
            PngPicture png;
            png.width = 64;
            png.height = 64;
            for (int s = 0; s < 64 * 64 * 3; ++s)
                png.samples.push_back(static_cast<std::uint16_t>(noise() >> 24));
            const bombs::Bytes bytes = BuildPng(png);
            const std::string path = (folder / ("small" + std::to_string(i) + ".png")).string();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            written.push_back(path);
        }
        return written;
    }();
    return paths;
}

std::vector<std::string> OnSmallPngs(std::vector<std::string> options)
{
    return MapToolOn(SmallPngs(), std::move(options));
}

// The default two jobs against one on the small pictures: their sum, and
// each one's own map.
void BM_Jobs2Against1_4000SmallPng_Sum(benchmark::State& state)
{
    state.SetLabel("goal: ratio <= 0.7");
    const std::string sum = (Files().dir / "small-sum.png").string();
    RatioInTurn(state, OnSmallPngs({"--jobs", "1", "--sum", sum}), OnSmallPngs({"--jobs", "2", "--sum", sum}));
}

void BM_Jobs2Against1_4000SmallPng_Maps(benchmark::State& state)
{
    state.SetLabel("goal: ratio <= 0.7");
    const std::string maps = (Files().dir / "small-maps").string();
    RatioInTurn(state, OnSmallPngs({"--jobs", "1", "--out-dir", maps}), OnSmallPngs({"--jobs", "2", "--out-dir", maps}));
}

// One map of the 500 against their separate maps, both on every core.
void BM_SumAgainstSeparate_500Jpeg(benchmark::State& state)
{
    state.SetLabel("goal: ratio <= 1");
    RatioInTurn(state, MapTool({"--out-dir", (Files().dir / "maps").string()}),
                 MapTool({"--sum", (Files().dir / "sum.png").string()}));
}

// Small hostile files, each claiming 16384 x 16384 pixels, made once.
const std::vector<std::string>& BombFiles()
{
    static const std::vector<std::string> paths = [] {
        const fs::path folder = Files().dir / "bombs";
        fs::create_directories(folder);
        const std::pair<const char*, bombs::Bytes> files[] = {
            {"lossless.webp", bombs::LosslessWebp(16384, 16384)},
            {"animated.webp", bombs::AnimatedWebp(16384, 16384)},
            {"strip.tif", bombs::OneStripTiff(16384, 16384)},
            {"progressive.jpg", bombs::ProgressiveJpeg(16384, 16384)},
            {"interlaced.png", bombs::InterlacedPng(16384, 16384)},
        };
        std::vector<std::string> written;
        for (const auto& [name, bytes] : files) {
            const std::string path = (folder / name).string();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            written.push_back(path);
        }
        return written;
    }();
    return paths;
}

// The peak memory of a run of two jobs over `inputs`, against the floor of
// the program with its libraries (a map of a 1-pixel picture), rounds in
// turn; the goal is the memory budget and 64 MiB above that floor, and
// processor time in proportion to the pixels the inputs claim.
void PeakOfTwoJobs(benchmark::State& state, const std::vector<std::string>& inputs, int status, double claimedMegapixels)
{
    state.SetLabel("goal: peak - floor <= 512 + 64 MiB, cpu <= 2 s per 100 claimed MP");
    const std::string tiny = (Files().dir / "tiny.png").string();
    {
        const bombs::Bytes png = BuildPng({1, 1, 2, 8, false, {1, 2, 3}, {}, {}});
        std::ofstream(tiny, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    const std::vector<std::string> floor = {Beside("chromaxis-map"), tiny, Files().output};
    std::vector<std::string> jobs = {Beside("chromaxis-map"), "--jobs", "2", "--sum", Files().output};
    jobs.insert(jobs.end(), inputs.begin(), inputs.end());
    for (auto _ : state) {
        TSeries base, runs;
        for (int round = 0; round < kRounds; ++round) {
            const TRun b = RunProcess(floor);
            const TRun r = RunProcess(jobs);
            if (!b.ok || r.status != status) {
                state.SkipWithError("a process ended otherwise than expected");
                return;
            }
            base.Add(b);
            runs.Add(r);
        }
        Report(state, "floor_", base);
        Report(state, "", runs);
        state.counters["above_floor_MiB"] = Worst(runs.peak) - Median(base.peak);
        state.counters["cpu_s_per_100MP"] = (Median(runs.user) + Median(runs.system)) / claimedMegapixels * 100;
    }
}

void BM_PeakOfTwoJobs_Bombs(benchmark::State& state)
{
    PeakOfTwoJobs(state, BombFiles(), 1, 5 * 16384.0 * 16384.0 / 1e6);
}

void BM_PeakOfTwoJobs_500Jpeg(benchmark::State& state)
{
    PeakOfTwoJobs(state, Photos(), 0, 500 * 640.0 * 480.0 / 1e6);
}

// 300 frames of 1920 x 1080 at 24 bits, one after another in one file, made
// once: moving gradients under a little noise, so every frame differs
// (or taken from CHROMAXIS_BENCH_FRAMES, made there when it is missing).
constexpr int kFrames = 300;
const std::string& FramesFile()
{
    static const std::string path = [] {
        const char* given = std::getenv("CHROMAXIS_BENCH_FRAMES");
        const std::string frames = given != nullptr ? given : (Files().dir / "frames.bmp").string();
        if (fs::exists(frames))
            return frames;
        constexpr int kWidth = 1920, kHeight = 1080;
        std::ofstream out(frames, std::ios::binary);
        std::vector<char> row(3 * kWidth);
        std::vector<std::uint8_t> noise(1 << 16);
        std::mt19937 random(5);
        for (std::uint8_t& n : noise)
            n = static_cast<std::uint8_t>(random() % 16);
        for (int f = 0; f < kFrames; ++f) {
            out.put('B');
            out.put('M');
            Put(out, 54 + 3u * kWidth * kHeight, 4);
            Put(out, 0, 4);
            Put(out, 54, 4);
            Put(out, 40, 4);
            Put(out, kWidth, 4);
            Put(out, kHeight, 4);
            Put(out, 1, 2);
            Put(out, 24, 2);
            Put(out, 0, 24);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint8_t n = noise[(std::size_t(y) * 7919 + std::size_t(x) + std::size_t(f) * 104729) & 0xFFFF];
                    row[3 * std::size_t(x)] = static_cast<char>(x / 8 + f * 3 + n);
                    row[3 * std::size_t(x) + 1] = static_cast<char>(y / 5 + f + n);
                    row[3 * std::size_t(x) + 2] = static_cast<char>((x + y) / 12 + f * 5 - n);
                }
                out.write(row.data(), static_cast<std::streamsize>(row.size()));
            }
        }
        return frames;
    }();
    return path;
}

// 300 BMP frames of 1080p piped into chromaxis-map --sum -, against a
// process that only reads the same stream to its end (the baseline), and
// a count of the same stream the way before (each picture taken into fresh
// memory, then counted) beside the way now, both in StreamCount. Rounds
// in turn; per frame: page faults. The goal is the kernel's share.
void BM_BmpFramesPiped_300x1080p(benchmark::State& state)
{
    state.SetLabel("goal: map_sys_share < 0.2");
    const std::string& frames = FramesFile();
    const std::vector<std::string> base = {Beside("StreamCount"), "read"};
    const std::vector<std::string> map = {Beside("chromaxis-map"), "--sum", Files().output, "-"};
    const std::vector<std::string> held = {Beside("StreamCount"), "held"};
    const std::vector<std::string> streamed = {Beside("StreamCount"), "streamed"};
    RunPiped(frames, base);  // the page cache warm
    for (auto _ : state) {
        TSeries series[4];
        std::vector<double> faults[4];
        for (int round = 0; round < 5; ++round) {
            int i = 0;
            for (const auto* argv : {&base, &map, &held, &streamed}) {
                const TRun r = RunPiped(frames, *argv);
                if (!r.ok) {
                    state.SkipWithError("a process failed");
                    return;
                }
                series[i].Add(r);
                faults[i++].push_back(r.pageFaults / kFrames);
            }
        }
        const char* names[] = {"base_", "map_", "held_", "streamed_"};
        for (int i = 0; i < 4; ++i) {
            Report(state, names[i], series[i]);
            const double cpu = Median(series[i].user) + Median(series[i].system);
            state.counters[std::string(names[i]) + "sys_share"] = Median(series[i].system) / cpu;
            state.counters[std::string(names[i]) + "faults_per_frame"] = Median(faults[i]);
        }
        state.counters["map_per_base"] = Median(series[1].seconds) / Median(series[0].seconds);
        state.counters["streamed_per_held"] = Median(series[3].seconds) / Median(series[2].seconds);
    }
}

// The preview's rows, kept only as a sum so nothing is optimised away.
struct TPreviewRows final : RowSink {
    std::uint64_t sum = 0;
    void Begin(const PictureInfo&) override {}
    void Row(int, std::span<const std::uint8_t> bgr) override { sum += bgr.front() + bgr.back(); }
};

void Preview(benchmark::State& state, const std::string& path)
{
    state.SetLabel("goal: worst <= 0.1 s");
    for (auto _ : state) {
        std::vector<double> seconds;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            TPreviewRows preview;
            ReadBmpPreview(FileSource(path), kDefaultBudget, preview);
            benchmark::DoNotOptimize(preview.sum);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["median_s"] = Median(seconds);
        state.counters["worst_s"] = Worst(seconds);
    }
}

void BM_Preview24bit_100MP(benchmark::State& state) { Preview(state, Files().rgb24); }
void BM_Preview8bit_100MP(benchmark::State& state) { Preview(state, Files().pal8); }
void BM_PreviewHugeClaim_1KB(benchmark::State& state) { Preview(state, Files().claim); }

}  // namespace

BENCHMARK(BM_Map24bit_100MP)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Map8bit_100MP)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Planes24bit_100MP, cb_cr, "cb", "cr")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Planes24bit_100MP, luma_red, "luma", "red")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Planes24bit_100MP, hue_saturation, "hue", "saturation")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Planes24bit_100MP, value_saturation, "value", "saturation")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Planes24bit_100MP, lab_a_lab_b, "lab-a", "lab-b")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Planes24bit_100MP, lab_l_lab_a, "lab-l", "lab-a")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Convert8bit_100MP)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Batch4000Against500)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Jobs2Against1_500Jpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Jobs2Against1_4000SmallPng_Sum)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Jobs2Against1_4000SmallPng_Maps)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SumAgainstSeparate_500Jpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PeakOfTwoJobs_Bombs)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PeakOfTwoJobs_500Jpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BmpFramesPiped_300x1080p)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Preview24bit_100MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview8bit_100MP)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewHugeClaim_1KB)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
