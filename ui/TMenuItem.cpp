/*
 * Routes Qt's triggered signal to OnClick through the application; without an application nothing
 * runs.
 */
#include "TMenuItem.h"

#include "TApplication.h"

TMenuItem::TMenuItem(const std::string& caption, QObject* parent) : QAction(QString::fromStdString(caption), parent)
{
    connect(this, &QAction::triggered, this, [this] {
        if (Application)
            Application->Dispatch(OnClick, this);
    });
}
