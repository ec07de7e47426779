#include "TScrollBox.h"

#include "TPopupMenu.h"

#include <QContextMenuEvent>
#include <QScrollBar>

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
