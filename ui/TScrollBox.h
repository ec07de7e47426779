#pragma once

#include <QScrollArea>

class TPopupMenu;

// A scrolling view with a sunken single border in the form's colour. Its
// ranges follow the size of the control inside, bars show only while that
// control overflows, the view follows a dragged thumb, and an arrow click
// scrolls 8 pixels.
class TScrollBox : public QScrollArea {
    Q_OBJECT

public:
    explicit TScrollBox(QWidget* parent = nullptr);

    static constexpr int kArrowStep = 8;

    // Opened by a right click anywhere in the view; none when null.
    TPopupMenu* PopupMenu = nullptr;

    // Opens PopupMenu over the middle of the view, as the menu key does:
    // the view never takes the focus, so the key cannot reach it itself.
    void ShowPopupMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
