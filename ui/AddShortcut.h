#pragma once

#include <functional>

class QWidget;

// Runs action when keys (for example "Ctrl+O") are pressed while window is
// the active window; a modal dialog over it takes the keys instead.
void AddShortcut(QWidget& window, const char* keys, std::function<void()> action);
