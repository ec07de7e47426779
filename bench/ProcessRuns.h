#pragma once

// Whole processes timed for the benches that compare programs: a run's
// wall, user and system time, peak memory and page faults, and the medians
// and worst of rounds, reported as Google Benchmark counters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace process_runs {

// A program built beside the bench.
inline std::string Beside(const char* name)
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

struct TRun {
    double seconds = 0, user = 0, system = 0, peakMiB = 0, pageFaults = 0;
    bool ok = false;
    int status = -1;  // the exit status, or -1 when killed
};

// Waits for the child started at `start`: its own and its children's figures.
inline TRun Waited(pid_t pid, std::chrono::steady_clock::time_point start)
{
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    run.system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    run.peakMiB = usage.ru_maxrss / 1024.0;
    run.pageFaults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// argv[0] run with argv, killed after two minutes.
inline TRun RunProcess(const std::vector<std::string>& argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        alarm(120);
        execv(args[0], args.data());
        _exit(127);
    }
    return Waited(pid, start);
}

// A shell command line; the figures cover every process of its pipeline.
inline TRun RunShell(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return Waited(pid, start);
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double Worst(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

struct TSeries {
    std::vector<double> seconds, user, system, peak, faults;
    void Add(const TRun& r)
    {
        seconds.push_back(r.seconds);
        user.push_back(r.user);
        system.push_back(r.system);
        peak.push_back(r.peakMiB);
        faults.push_back(r.pageFaults);
    }
};

inline void Report(benchmark::State& state, const std::string& prefix, const TSeries& s)
{
    state.counters[prefix + "median_s"] = Median(s.seconds);
    state.counters[prefix + "worst_s"] = Worst(s.seconds);
    state.counters[prefix + "user_s"] = Median(s.user);
    // The tail shows in kernel time, so its worst as well as its median.
    state.counters[prefix + "sys_s"] = Median(s.system);
    state.counters[prefix + "sys_worst_s"] = Worst(s.system);
    state.counters[prefix + "peak_MiB"] = Worst(s.peak);
    state.counters[prefix + "page_faults"] = Median(s.faults);
}

}  // namespace process_runs
