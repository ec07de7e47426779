#pragma once

#include <string>

// The text the error box shows for a message: the message, with "." added
// when it is not empty and its last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

// The modal error box: the text, the caption, the critical icon and one OK
// button; every other window of the application is blocked until it closes.
void ShowErrorBox(const std::string& message, const std::string& caption);

// The same box once the message loop runs, for a failure found before the
// window is up; nothing shows if the loop never runs.
void ShowErrorBoxLater(const std::string& message, const std::string& caption);
