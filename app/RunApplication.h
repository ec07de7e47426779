#pragma once

#include <functional>

// The top-level guard: runs the start-up steps and the message loop given in
// startUp, shows whatever escapes them in the standard error display (an
// EAbort too, and anything not an Exception as an Exception with an empty
// message), and returns the program's exit code, which is always 0.
int RunApplication(const std::function<void()>& startUp);
