#pragma once

#include "ui/TPicturePreview.h"

#include <string>

class TPictureDialog;

// A bitmap file's preview in the colours the load command gives it, read
// with no more memory than the preview itself whatever size the file claims.
// Throws as loading would for a file that does not read.
TPreviewPicture ReadPreviewAsLoaded(const std::string& path);

// Gives the dialog's preview pane ReadPreviewAsLoaded, so what it previews
// is what "Load" would give.
void PreviewAsLoaded(TPictureDialog& dialog);
