#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Console output plus, at the end, each benchmark's time as a ratio of its
// baseline measured in the same run: the machines are shared and noisy, so
// only ratios are worth comparing from one run to the next.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // pairs of (benchmark name, baseline name), as Google Benchmark names them
    // No colour codes, so the ratio lines can be picked out with grep.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : ConsoleReporter(OO_Tabular), pairs_(std::move(pairs))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, baseline] : pairs_) {
            const auto a = times_.find(name);
            const auto b = times_.find(baseline);
            if (a != times_.end() && b != times_.end() && b->second > 0)
                std::printf("ratio %-45s %.2f x %s\n", name.c_str(), a->second / b->second, baseline.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> times_;
};
