#pragma once

#include "Classes.h"

#include <QAction>

#include <string>

// An item of a menu: its caption, a check mark, and OnClick, run once with
// the item as sender when the user picks it. Whatever the handler throws is
// handled by the application and never reaches Qt.
class TMenuItem : public QAction {
    Q_OBJECT

public:
    TMenuItem(const std::string& caption, QObject* parent);

    bool Checked() const { return isChecked(); }

    TNotifyEvent OnClick;
};
