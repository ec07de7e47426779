#include "PreviewAsLoaded.h"

#include "bmp/ReadBmpFileAs24Bit.h"
#include "ui/TPictureDialog.h"

void PreviewAsLoaded(TPictureDialog& dialog)
{
    dialog.SetBitmapReader(ReadBmpFileAs24Bit);
}
