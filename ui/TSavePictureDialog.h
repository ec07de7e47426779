#pragma once

#include "TPictureDialog.h"

// The save-file dialog with a picture preview; its button saves.
class TSavePictureDialog : public TPictureDialog {
    Q_OBJECT

public:
    explicit TSavePictureDialog(QObject* owner = nullptr) : TPictureDialog(true, owner) {}
};
