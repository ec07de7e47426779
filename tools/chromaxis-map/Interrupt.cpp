#include "Interrupt.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// Only what a handler may touch: a fixed buffer and flags.
char pendingTemporary[PATH_MAX + 1];
volatile sig_atomic_t havePendingTemporary = 0;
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
    if (havePendingTemporary)
        unlink(pendingTemporary);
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

void SetPendingTemporary(const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length > PATH_MAX)
        return;
    std::memcpy(pendingTemporary, path, length + 1);
    havePendingTemporary = 1;
}

void ClearPendingTemporary()
{
    havePendingTemporary = 0;
}

void SetProgressLineOpen(bool open)
{
    progressLineOpen = open ? 1 : 0;
}

TInterruptsHeld::TInterruptsHeld()
{
    const sigset_t set = CleanedSignals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

TInterruptsHeld::~TInterruptsHeld()
{
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}
