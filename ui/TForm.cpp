#include "TForm.h"

#include "TApplication.h"
#include "DroppedFile.h"
#include "FitOnScreen.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>

TForm::TForm(QWidget* parent) : QWidget(parent)
{
}

void TForm::closeEvent(QCloseEvent* event)
{
    TCloseAction action = caHide;
    if (Application)
        Application->Dispatch(OnClose, this, action);
    if (action == caNone) {
        event->ignore();
        return;
    }
    if (Application && Application->MainForm() == this) {
        // Closing the main form ends the application; the window stays up
        // until the program tears it down.
        event->ignore();
        Application->Terminate();
        return;
    }
    if (action == caMinimize) {
        event->ignore();
        showMinimized();
        return;
    }
    // The application owns its forms, so caFree only hides here too.
    event->accept();
}

bool TForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (!frameFitted_ && isWindow() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        FitFrame();
    return handled;
}

void TForm::setVisible(bool visible)
{
    // Placed before Qt makes the native window, so the position is the
    // frame's, as the designed Left and Top are, whatever frame a window
    // manager draws later.
    if (visible && !shown_ && isWindow()) {
        shown_ = true;
        KeepOnScreen();
    }
    QWidget::setVisible(visible);
}

void TForm::FitFrame()
{
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int extraWidth = frame.width() - client.width();
    const int extraHeight = frame.height() - client.height();
    if (!isVisible() || (extraWidth == 0 && extraHeight == 0))
        return;
    frameFitted_ = true;
    resize(client.width() - extraWidth, client.height() - extraHeight);
}

void TForm::KeepOnScreen()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect frame = frameGeometry();
    // The screen under the window's middle, or where Qt put a window that is
    // on no screen at all.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect fitted = FitOnScreen(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    // Before the first show the frame is the designed outer size, which
    // FitFrame keeps once a window manager draws its frame.
    if (fitted.size() != frame.size())
        resize(fitted.size() - (frame.size() - geometry().size()));
    move(fitted.topLeft());
}

bool TForm::TakesDrop(QDropEvent* event) const
{
    return OnDropFile && event->mimeData() && DroppedFile(*event->mimeData());
}

void TForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (TakesDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (TakesDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm::dropEvent(QDropEvent* event)
{
    const std::optional<std::string> path = event->mimeData() ? DroppedFile(*event->mimeData()) : std::nullopt;
    if (!OnDropFile || !path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (Application)
        Application->Dispatch(OnDropFile, this, *path);
}
