#pragma once

#include <signal.h>

// Every signal whose default ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU, ...) still ends it so, with exit status
// 128 + N, but first removes the temporary file being written and ends the
// progress line. A signal that was ignored when the tool started (a
// background job of a script) stays ignored. SIGXFSZ is ignored, so a file
// past its size limit is a write error like any other.
void InstallInterruptCleanup();

// The temporary file the handler removes; registered and dropped with the
// signals held back (TInterruptsHeld), so none comes between creating the
// file and registering it, or between renaming it and dropping it.
void SetPendingTemporary(const char* path);
void ClearPendingTemporary();

// Whether stderr's last line is an unfinished progress line.
void SetProgressLineOpen(bool open);

class TInterruptsHeld {
public:
    TInterruptsHeld();
    ~TInterruptsHeld();
    TInterruptsHeld(const TInterruptsHeld&) = delete;
    TInterruptsHeld& operator=(const TInterruptsHeld&) = delete;

private:
    sigset_t previous_;
};
