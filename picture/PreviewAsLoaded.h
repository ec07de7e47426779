#pragma once

class TPictureDialog;

// Lets the dialog's preview pane read bitmaps exactly as the load command
// reads them, so what it previews is what "Load" would give.
void PreviewAsLoaded(TPictureDialog& dialog);
