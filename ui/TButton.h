#pragma once

#include "Classes.h"

#include <QPushButton>

// A push button whose click, by mouse or by keyboard, runs OnClick once
// with the button as sender. Whatever the handler throws is handled by the
// application and never reaches Qt.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr);

    TNotifyEvent OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
