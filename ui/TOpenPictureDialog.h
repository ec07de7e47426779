#pragma once

#include "TPictureDialog.h"

// The open-file dialog with a picture preview.
class TOpenPictureDialog : public TPictureDialog {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(QObject* owner = nullptr) : TPictureDialog(false, owner) {}
};
