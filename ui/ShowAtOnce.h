#pragma once

class QWidget;

// Shows a window and returns once it is on the screen and painted, so that
// long work that follows before the message loop runs does not leave the
// screen empty. A window system that never says the window is shown is
// waited for a second at most. Input that arrives meanwhile waits for the
// message loop.
void ShowAtOnce(QWidget& window);
