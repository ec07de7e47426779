#pragma once

#include "TPictureDialog.h"

// The save-file dialog for files that are not pictures: the picture
// dialogs' file dialog without the preview pane, its file types set by
// Filter.
class TSaveDialog : public TPictureDialog {
    Q_OBJECT

public:
    explicit TSaveDialog(QObject* owner = nullptr) : TPictureDialog(true, owner, false) { SetFilter(""); }
};
