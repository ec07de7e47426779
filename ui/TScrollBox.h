#pragma once

#include <QScrollArea>

// A scrolling view with a sunken single border in the form's colour. Its
// ranges follow the size of the control inside, bars show only while that
// control overflows, the view follows a dragged thumb, and an arrow click
// scrolls 8 pixels.
class TScrollBox : public QScrollArea {
    Q_OBJECT

public:
    explicit TScrollBox(QWidget* parent = nullptr);

    static constexpr int kArrowStep = 8;
};
