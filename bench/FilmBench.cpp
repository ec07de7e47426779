// Whole processes over a film: ffmpeg decoding a 60-second 1080p clip and
// piping its frames (image2pipe) into chromaxis-map --sum -, as the README's
// recipe does, against ffmpeg decoding the same clip to nothing (-f null),
// the baseline; rounds taken in turn so a busy machine slows each side
// alike. The frames go as BMP (the recipe), PAM, PPM and PNG; a second clip
// with moving noise over it is harder for the decoder and has far more
// colours to count. Each reports median and worst seconds, user and system
// time and the largest process, and the ratio of the medians.
//
// Needs Debian's ffmpeg (with libx264) on the PATH. The clips are made once
// in a temporary folder; CHROMAXIS_FILM_ROUNDS sets the rounds (3).
// The counters read best as columns: FilmBench --benchmark_counters_tabular=true
#include "ProcessRuns.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace process_runs;

namespace {

int Rounds()
{
    const char* given = std::getenv("CHROMAXIS_FILM_ROUNDS");
    return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 3;
}

struct TClips {
    fs::path dir;
    std::string plain, noisy, output;
    bool ok = true;

    TClips()
    {
        dir = fs::temp_directory_path() / ("chromaxis-film-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        plain = (dir / "testsrc2.mkv").string();
        noisy = (dir / "testsrc2-noise.mkv").string();
        output = (dir / "film.png").string();
        // H.264 as a camera or a download gives it, made once so both sides decode the same bytes.
        const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 ";
        const std::string encode = " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p ";
        ok = RunShell(make + encode + plain).ok && RunShell(make + "-vf noise=alls=24:allf=t" + encode + noisy).ok;
    }
    ~TClips() { fs::remove_all(dir); }
};

TClips& Clips()
{
    static TClips clips;
    return clips;
}

// The clip's frames through ffmpeg's `codec` into chromaxis-map --sum -, against
// ffmpeg decoding the clip alone, round by round.
void FilmAgainstDecoding(benchmark::State& state, const std::string& clip, const char* codec, const char* label)
{
    state.SetLabel(label);
    if (!Clips().ok) {
        state.SkipWithError("the clips could not be made (is ffmpeg with libx264 installed?)");
        return;
    }
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -i " + clip;
    const std::string baseline = "exec " + ffmpeg + " -f null -";
    const std::string film = ffmpeg + " -f image2pipe -c:v " + codec + " - | " + Beside("chromaxis-map") +
                             " --scale log --sum " + Clips().output + " -";
    for (auto _ : state) {
        TSeries base, runs;
        std::vector<double> ratios;
        for (int round = 0; round < Rounds(); ++round) {
            const TRun b = RunShell(baseline);
            const TRun r = RunShell(film);
            if (!b.ok || !r.ok) {
                state.SkipWithError("a process failed");
                return;
            }
            base.Add(b);
            runs.Add(r);
            ratios.push_back(r.seconds / b.seconds);
        }
        Report(state, "base_", base);
        Report(state, "", runs);
        state.counters["ratio_median"] = Median(runs.seconds) / Median(base.seconds);
        state.counters["ratio_worst"] = Worst(ratios);
    }
}

void BM_FilmPam_1080p60s(benchmark::State& state)
{
    FilmAgainstDecoding(state, Clips().plain, "pam", "beside bmp");
}
void BM_FilmPpm_1080p60s(benchmark::State& state)
{
    FilmAgainstDecoding(state, Clips().plain, "ppm", "beside bmp");
}
void BM_FilmBmp_1080p60s(benchmark::State& state)
{
    FilmAgainstDecoding(state, Clips().plain, "bmp", "goal: ratio <= 2");
}
void BM_FilmPng_1080p60s(benchmark::State& state)
{
    FilmAgainstDecoding(state, Clips().plain, "png", "beside bmp");
}
void BM_FilmPamNoisy_1080p60s(benchmark::State& state)
{
    FilmAgainstDecoding(state, Clips().noisy, "pam", "goal: ratio <= 2");
}

BENCHMARK(BM_FilmPam_1080p60s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FilmPpm_1080p60s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FilmBmp_1080p60s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FilmPng_1080p60s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FilmPamNoisy_1080p60s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
