#include "ShowAtOnce.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int kLongestWaitMs = 1000;

constexpr QEventLoop::ProcessEventsFlags kNoInput = QEventLoop::ExcludeUserInputEvents;

}  // namespace

void ShowAtOnce(QWidget& window)
{
    window.show();
    const QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    // The window system maps the window and asks for it to be drawn in
    // events of its own; the timer's event ends the wait when none come.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(kLongestWaitMs);
    while (!handle->isExposed() && limit.isActive())
        QCoreApplication::processEvents(kNoInput | QEventLoop::WaitForMoreEvents);
    // Exposing paints the window; what is left are updates it posted.
    QCoreApplication::processEvents(kNoInput);
}
