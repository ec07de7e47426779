#include "Interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Only what a handler may touch: fixed buffers and lock-free flags. One
// slot for each temporary file being written, by any of the jobs.
enum SlotState : int { kFree, kFilling, kHolding };
struct TPendingSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX + 1];
};
TPendingSlot pending[kMostPendingTemporaries];
// Temporary files being made by the jobs' threads right now, and whether
// the handler has begun: it waits for the first to end and stops new ones,
// so no file is made after it has looked.
std::atomic<int> making{0};
std::atomic<bool> dying{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
volatile sig_atomic_t progressLineOpen = 0;

// Every signal whose default action ends the program. The ones a fault
// raises (SIGSEGV and its kind) are taken only where nothing else, such as a
// sanitizer, has taken them already.
constexpr int kCleanedSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGSTKFLT, SIGPWR,
                                   SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
constexpr int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

bool FaultSignal(int signal)
{
    for (int fault : kFaultSignals)
        if (fault == signal)
            return true;
    return false;
}

void CleanUpAndDie(int signal)
{
    dying.store(true);
    while (making.load() > 0) {
    }
    for (TPendingSlot& slot : pending)
        if (slot.state.load() == kHolding)
            unlink(slot.path);
    if (progressLineOpen)
        (void)!write(STDERR_FILENO, "\n", 1);
    // Die of the signal itself, so the caller sees it (status 128 + N in a shell).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // held back until this handler returns, then fatal
}

sigset_t CleanedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanedSignals)
        sigaddset(&set, signal);
    return set;
}

}  // namespace

void InstallInterruptCleanup()
{
    struct sigaction action {};
    action.sa_handler = CleanUpAndDie;
    action.sa_mask = CleanedSignals();  // one cleanup at a time
    for (int signal : kCleanedSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        const bool taken = FaultSignal(signal) ? previous.sa_handler == SIG_DFL : previous.sa_handler != SIG_IGN;
        if (taken)
            sigaction(signal, &action, nullptr);
    }
    // A file grown past `ulimit -f` makes the write fail with its reason,
    // which is reported and cleaned up as any write error.
    signal(SIGXFSZ, SIG_IGN);
}

int SetPendingTemporary(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length > PATH_MAX)
        return -1;
    making.fetch_add(1);
    if (dying.load()) {
        making.fetch_sub(1);
        return -1;
    }
    for (int i = 0; i < kMostPendingTemporaries; ++i) {
        int expected = kFree;
        if (!pending[i].state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(pending[i].path, path, length + 1);
        pending[i].state.store(kHolding);
        return i;
    }
    making.fetch_sub(1);
    return -1;
}

void TemporaryMade()
{
    making.fetch_sub(1);
}

void ClearPendingTemporary(int slot)
{
    if (slot >= 0 && slot < kMostPendingTemporaries)
        pending[slot].state.store(kFree);
}

TSignalsKeptOffNewThreads::TSignalsKeptOffNewThreads()
{
    const sigset_t set = CleanedSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TSignalsKeptOffNewThreads::~TSignalsKeptOffNewThreads()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SetProgressLineOpen(bool open)
{
    progressLineOpen = open ? 1 : 0;
}

TInterruptsHeld::TInterruptsHeld()
{
    const sigset_t set = CleanedSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

TInterruptsHeld::~TInterruptsHeld()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
