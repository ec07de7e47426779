#pragma once

#include <QApplication>
#include <QCursor>

// The wait cursor over every window of the program for as long as it lives,
// for work that keeps the message loop from running; the cursor before it
// comes back however that work ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
