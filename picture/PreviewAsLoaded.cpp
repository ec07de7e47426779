#include "PreviewAsLoaded.h"

#include "bmp/ReadBmpPreview.h"
#include "ui/TPictureDialog.h"

#include <utility>

TPreviewPicture ReadPreviewAsLoaded(const std::string& path)
{
    TBmpPreview read = ReadBmpPreviewFile(path);
    TPreviewPicture picture;
    picture.width = read.pictureWidth;
    picture.height = read.pictureHeight;
    if (!read.Empty()) {
        picture.imageWidth = read.sampling.width;
        picture.imageHeight = read.sampling.height;
        picture.pixels = std::move(read.pixels);
    }
    return picture;
}

void PreviewAsLoaded(TPictureDialog& dialog)
{
    dialog.SetPreviewReader(ReadPreviewAsLoaded);
}
