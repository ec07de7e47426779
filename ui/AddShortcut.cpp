/*
 * Binds a key sequence to an action through a QShortcut that the window owns and deletes with
 * itself.
 */
#include "AddShortcut.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

void AddShortcut(QWidget& window, const char* keys, std::function<void()> action)
{
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), &window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, std::move(action));
}
