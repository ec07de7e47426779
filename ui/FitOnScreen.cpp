/*
 * Fits a window frame into a screen area, treating the horizontal and vertical axes as separate
 * spans.
 */
#include "FitOnScreen.h"

namespace {

struct Span {
    int start;
    int length;
};

// One axis at a time: the two never affect each other.
Span FitSpan(Span span, Span area)
{
    if (span.length >= area.length)
        return area;
    if (span.start < area.start)
        return {area.start, span.length};
    // In an area from 0 to 1000, a span of 300 at 900 would end at 1200, so it starts at 700.
    if (span.start + span.length > area.start + area.length)
        return {area.start + area.length - span.length, span.length};
    return span;
}

}  // namespace

QRect FitOnScreen(const QRect& frame, const QRect& available)
{
    if (available.isEmpty() || frame.isEmpty())
        return frame;
    const Span x = FitSpan({frame.x(), frame.width()}, {available.x(), available.width()});
    const Span y = FitSpan({frame.y(), frame.height()}, {available.y(), available.height()});
    return {x.start, y.start, x.length, y.length};
}
