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
    if (!shown_ && isWindow() && event->type() == QEvent::Show) {
        shown_ = true;
        KeepOnScreen();
    }
    return handled;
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
    // The first show placed the window without its frame; with the frame
    // known, the whole of it must still fit.
    KeepOnScreen();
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
    const QSize extra = frame.size() - geometry().size();
    if (fitted.size() != frame.size())
        resize(fitted.size() - extra);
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
