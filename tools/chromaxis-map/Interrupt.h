#pragma once

#include <signal.h>

// SIGINT, SIGTERM and SIGHUP end the tool as they would without a handler,
// with exit status 128 + N, but first remove the temporary file being
// written and end the progress line. A signal that was ignored when the tool
// started (a background job of a script) stays ignored.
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
