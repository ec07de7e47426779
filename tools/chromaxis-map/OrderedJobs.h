#pragma once

#include "Interrupt.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Runs work(i, job) for every i below n on `jobs` threads and hands each
// result to done(i, result) on the calling thread, in the order of i, so outputs,
// messages and --stats lines come as one job would give them. A job runs at
// most `2 * jobs` items past the first not yet handed on, which bounds the
// results held at once. `work` must not throw (it reports through its
// result); the signals stay on the calling thread, whose handler knows
// every job's temporary files. One job runs on the calling thread alone.
// `job` (0 to jobs - 1) names the thread an item runs on, the same for all
// the items it runs one after another, so work may keep what it reuses.
template <typename Result, typename Work, typename Done>
void RunInOrder(std::size_t n, int jobs, Work&& work, Done&& done)
{
    if (jobs <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            done(i, work(i, 0));
        return;
    }
    const std::size_t ahead = 2 * static_cast<std::size_t>(jobs);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> results(n);
    std::size_t nextToTake = 0;
    std::size_t nextToHand = 0;
    const auto job = [&](int j) {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return nextToTake >= n || nextToTake < nextToHand + ahead; });
                if (nextToTake >= n)
                    return;
                i = nextToTake++;
            }
            Result result = work(i, j);
            {
                const std::lock_guard lock(mutex);
                results[i].emplace(std::move(result));
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    {
        const TSignalsKeptOffNewThreads kept;
        for (int j = 0; j < jobs; ++j)
            threads.emplace_back(job, j);
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<Result> result;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return results[i].has_value(); });
            result.swap(results[i]);
            nextToHand = i + 1;
        }
        changed.notify_all();
        done(i, std::move(*result));
    }
    for (std::thread& thread : threads)
        thread.join();
}
