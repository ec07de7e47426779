#include "TForm.h"

#include "TApplication.h"
#include "DroppedFile.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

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
