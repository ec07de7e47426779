#pragma once

#include <QRect>

// Where a window's outer frame goes so that all of it lies on a screen's
// available area: a frame that fits stays as it is; one that does not is
// moved by the least amount that brings it on, and shrunk only along a side
// longer than the area's. An empty area leaves the frame alone.
QRect FitOnScreen(const QRect& frame, const QRect& available);
