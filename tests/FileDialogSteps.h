#pragma once

// What a user does in a picture dialog's file dialog, for the steps of a
// TModalScript: pick a file-type entry, type a name, confirm or cancel.

#include "ui/TPictureDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The file dialog's name field and its accept button, as a user sees them.
inline QLineEdit* FileNameEdit(QFileDialog& dialog)
{
    return FindFileDialogParts(dialog).FileName;
}

inline QPushButton* AcceptButton(QFileDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    if (!box)
        return nullptr;
    QPushButton* button = box->button(QDialogButtonBox::Open);
    return button ? button : box->button(QDialogButtonBox::Save);
}

// Types the path into the name field and clicks the accept button; leaves
// the dialog open (for the script to time out on) if either is missing or
// the button is disabled.
inline void TypeAndConfirm(QFileDialog& dialog, const QString& path)
{
    QLineEdit* name = FileNameEdit(dialog);
    if (!name)
        return;
    name->setText(path);
    if (QPushButton* accept = AcceptButton(dialog); accept && accept->isEnabled())
        accept->click();
}

// Clicks the accept button with the name field as the dialog showed it.
inline void ConfirmAsShown(QFileDialog& dialog)
{
    if (QPushButton* accept = AcceptButton(dialog); accept && accept->isEnabled())
        accept->click();
}

inline void Cancel(QFileDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    if (QPushButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr)
        cancel->click();
}

// Picks an entry of the file-type list (counted from 1) with the keyboard.
inline void ChooseEntry(QFileDialog& dialog, int entry)
{
    QComboBox* types = FindFileDialogParts(dialog).FileTypes;
    while (types && types->currentIndex() > entry - 1)
        QTest::keyClick(types, Qt::Key_Up);
    while (types && types->currentIndex() < entry - 1)
        QTest::keyClick(types, Qt::Key_Down);
}
