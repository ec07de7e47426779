#include "TButton.h"

#include "TApplication.h"

#include <QKeyEvent>

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        if (Application)
            Application->Dispatch(OnClick, this);
    });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // The focused button takes Enter as a click too, not only Space; the
    // number pad's Enter comes marked with the keypad modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
