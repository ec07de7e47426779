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

namespace {

int Rounds()
{
    const char* given = std::getenv("CHROMAXIS_FILM_ROUNDS");
    return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 3;
}

std::string Beside(const char* name)
{
    return (fs::canonical("/proc/self/exe").parent_path() / name).string();
}

struct TRun {
    double seconds = 0, user = 0, system = 0, peakMiB = 0;
    bool ok = false;
};

// A shell command line, its own and its children's times and largest process.
TRun RunShell(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    run.system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    run.peakMiB = usage.ru_maxrss / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Worst(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

struct TSeries {
    std::vector<double> seconds, user, system, peak;
    void Add(const TRun& r)
    {
        seconds.push_back(r.seconds);
        user.push_back(r.user);
        system.push_back(r.system);
        peak.push_back(r.peakMiB);
    }
};

void Report(benchmark::State& state, const std::string& prefix, const TSeries& s)
{
    state.counters[prefix + "median_s"] = Median(s.seconds);
    state.counters[prefix + "worst_s"] = Worst(s.seconds);
    state.counters[prefix + "user_s"] = Median(s.user);
    state.counters[prefix + "sys_s"] = Median(s.system);
    state.counters[prefix + "peak_MiB"] = Worst(s.peak);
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
