#pragma once

#include <QScrollArea>

#include <functional>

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

    // Runs for the wheel turned with Ctrl held, with the notches turned
    // (away from the user positive); the view then does not scroll.
    std::function<void(int notches)> OnZoomWheel;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int wheelTurned_ = 0;  // eighths of a degree not yet a whole notch
};
