/*
 * Sets up a scrolling view around a control that keeps its own size, and adds a popup menu and
 * zooming by wheel. The menu opens at the pointer from contextMenuEvent, or at the view's centre
 * from ShowPopupMenu. Ctrl wheel turns collect in wheelTurned_ until they make a notch, which goes
 * to OnZoomWheel through Application.
 */
#include "TScrollBox.h"

#include "TApplication.h"
#include "TPopupMenu.h"

#include <QContextMenuEvent>
#include <QScrollBar>
#include <QWheelEvent>

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    horizontalScrollBar()->setSingleStep(kArrowStep);
    verticalScrollBar()->setSingleStep(kArrowStep);
}

void TScrollBox::ShowPopupMenu()
{
    if (PopupMenu)
        PopupMenu->Popup(viewport()->mapToGlobal(viewport()->rect().center()));
}

void TScrollBox::contextMenuEvent(QContextMenuEvent* event)
{
    if (!PopupMenu) {
        event->ignore();
        return;
    }
    PopupMenu->Popup(event->globalPos());
    event->accept();
}

void TScrollBox::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || !OnZoomWheel) {
        QScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    // A notch is 120 eighths of a degree; fine-grained wheels add up to one.
    wheelTurned_ += event->angleDelta().y();
    const int notches = wheelTurned_ / 120;
    // Division truncates towards zero, so the remainder keeps its direction: 150 gives one notch
    // and leaves 30, -150 gives minus one and leaves -30.
    wheelTurned_ -= notches * 120;
    if (notches != 0 && Application)
        Application->Dispatch(OnZoomWheel, notches);
}
