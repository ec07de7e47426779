#pragma once

#include "TMenuItem.h"

#include <QMenu>

#include <string>

class QActionGroup;

// A menu that a control opens where the user asks for it. Its radio items
// are one exclusive choice: picking one checks it and clears the others.
class TPopupMenu : public QMenu {
    Q_OBJECT

public:
    // In the font of parent, the window it belongs to.
    explicit TPopupMenu(QWidget* parent);

    // Adds an item to the choice, checked or not, at the end of the menu.
    TMenuItem* AddRadioItem(const std::string& caption, bool checked);
    // An item that checks and clears itself, outside the choice.
    TMenuItem* AddCheckItem(const std::string& caption, bool checked);
    // A plain item, after a line when separated.
    TMenuItem* AddItem(const std::string& caption, bool separated = false);
    // A menu of its own, opened from an item at the end of this one; its
    // radio items are a choice of their own.
    TPopupMenu* AddSubMenu(const std::string& caption);

    // Opens the menu at a point of the screen and returns at once; the
    // chosen item runs its OnClick from the message loop.
    void Popup(const QPoint& globalPos) { popup(globalPos); }

private:
    QActionGroup* radioItems_;
};
