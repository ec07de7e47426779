#pragma once

#include <signal.h>

// Every signal whose default ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, ...) still ends it so, with exit status
// 128 + N, but first removes the temporary file being written and ends the
// progress line. A signal that was ignored when the tool started (a
// background job of a script) stays ignored. SIGXFSZ is ignored, so a file
// past its size limit is a write error like any other.
void InstallInterruptCleanup();

// The temporary files the handler removes, one slot each, from any thread:
// registered before the file is made (so none is ever made unknown to the
// handler), TemporaryMade once the attempt to make it has ended (made or
// not), and dropped after it was renamed. Returns the slot, or -1 when every
// slot is taken (the jobs are bounded below that) or the program is ending
// by a signal. The main thread holds the signals back (TInterruptsHeld)
// from registering to TemporaryMade.
inline constexpr int kMostPendingTemporaries = 128;
int SetPendingTemporary(const char* path);
void TemporaryMade();
void ClearPendingTemporary(int slot);

// Whether stderr's last line is an unfinished progress line.
void SetProgressLineOpen(bool open);

// Held while the jobs' threads are started, so they inherit a mask that
// keeps the signals off them: the handler then runs on the main thread.
class TSignalsKeptOffNewThreads {
public:
    TSignalsKeptOffNewThreads();
    ~TSignalsKeptOffNewThreads();
    TSignalsKeptOffNewThreads(const TSignalsKeptOffNewThreads&) = delete;
    TSignalsKeptOffNewThreads& operator=(const TSignalsKeptOffNewThreads&) = delete;

private:
    sigset_t previous_;
};

class TInterruptsHeld {
public:
    TInterruptsHeld();
    ~TInterruptsHeld();
    TInterruptsHeld(const TInterruptsHeld&) = delete;
    TInterruptsHeld& operator=(const TInterruptsHeld&) = delete;

private:
    sigset_t previous_;
};
