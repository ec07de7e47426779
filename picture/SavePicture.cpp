#include "SavePicture.h"

#include "bmp/WriteBmp.h"
#include "ui/TImage.h"
#include "ui/TSavePictureDialog.h"

#include <string>

void SavePicture(TSavePictureDialog& dialog, TImage& view)
{
    if (!dialog.Execute())
        return;
    // A view that was never given a picture already holds an empty raster,
    // which is written as an empty file.
    const TBitmap& picture = view.Picture();
    const std::string path = dialog.FileName();
    WriteBmpFile(picture, path);
}
