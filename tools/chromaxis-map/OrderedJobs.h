#pragma once

#include "Interrupt.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Runs work(i, job) for every i below n on `jobs` threads (the calling one
// among them) and hands each result to done(i, result) on the calling
// thread, in the order of i, so outputs, messages and --stats lines come as
// one job would give them. Jobs run at
// most `16 * jobs` items past the first not yet handed on, which bounds the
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
    const std::size_t ahead = 16 * static_cast<std::size_t>(jobs);
    std::mutex mutex;
    std::condition_variable resultIn;  // the calling thread waits for item nextToHand
    std::condition_variable roomMade;  // the other jobs wait for the window to move
    std::vector<std::optional<Result>> results(n);
    std::size_t nextToTake = 0;
    std::size_t nextToHand = 0;
    bool handerWaiting = false;
    int jobsWaiting = 0;
    const auto mayTake = [&] { return nextToTake < n && nextToTake < nextToHand + ahead; };
    const auto job = [&](int j) {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                ++jobsWaiting;
                roomMade.wait(lock, [&] { return nextToTake >= n || mayTake(); });
                --jobsWaiting;
                if (nextToTake >= n)
                    return;
                i = nextToTake++;
            }
            Result result = work(i, j);
            bool awaited = false;
            {
                const std::lock_guard lock(mutex);
                results[i].emplace(std::move(result));
                awaited = handerWaiting && i == nextToHand;
            }
            if (awaited)
                resultIn.notify_one();
        }
    };
    std::vector<std::thread> threads;
    {
        const TSignalsKeptOffNewThreads kept;
        for (int j = 1; j < jobs; ++j)
            threads.emplace_back(job, j);
    }
    // The calling thread is job 0: it hands on the results that are ready,
    // in order, and runs an item itself between them, sleeping only when it
    // can do neither; so a small input costs no thread switch to hand on.
    while (nextToHand < n) {
        std::optional<Result> result;
        std::optional<std::size_t> mine;
        bool blocked = false;
        {
            std::unique_lock lock(mutex);
            if (!results[nextToHand].has_value()) {
                if (mayTake()) {
                    mine = nextToTake++;
                } else {
                    handerWaiting = true;
                    resultIn.wait(lock, [&] { return results[nextToHand].has_value(); });
                    handerWaiting = false;
                }
            }
            if (!mine) {
                result.swap(results[nextToHand]);
                ++nextToHand;
                blocked = jobsWaiting > 0;
            }
        }
        if (mine) {
            Result own = work(*mine, 0);
            const std::lock_guard lock(mutex);
            results[*mine].emplace(std::move(own));
            continue;
        }
        if (blocked)
            roomMade.notify_all();
        done(nextToHand - 1, std::move(*result));
    }
    for (std::thread& thread : threads)
        thread.join();
}
