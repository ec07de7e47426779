#pragma once

#include <QFrame>

// A plain container with a raised one-pixel bevel in the button face colour;
// it never takes the focus and shows no caption.
class TPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);
};
