#include "LoadPicture.h"

#include "analysis/PrepareDistributionMap.h"
#include "bmp/ReadBmpFileAs24Bit.h"
#include "ui/TImage.h"
#include "ui/TOpenPictureDialog.h"

#include <string>
#include <utility>

void LoadPictureFile(const std::string& path, TBitmap& source, TBitmap& map, TImage& view)
{
    // Read and converted aside, so that a failure leaves the source as it was.
    TBitmap picture;
    ReadBmpFileAs24Bit(path, picture);

    // The map is made ready aside as well and taken together with the
    // picture: the analysis may rely on a full map whenever the source
    // has pixels.
    TBitmap readyMap = map;
    PrepareDistributionMap(readyMap);

    source = std::move(picture);
    map = std::move(readyMap);

    view.SetPicture(source);
    view.Invalidate();
}

void LoadPicture(TOpenPictureDialog& dialog, TBitmap& source, TBitmap& map, TImage& view)
{
    // A failure of the dialog itself is not this command's to drop.
    if (!dialog.Execute())
        return;
    try {
        LoadPictureFile(dialog.FileName(), source, map, view);
    } catch (...) {
        // Loading reports nothing: what failed simply did not happen.
    }
}

void LoadPictureQuietly(const std::string& path, TBitmap& source, TBitmap& map, TImage& view) noexcept
{
    try {
        LoadPictureFile(path, source, map, view);
    } catch (...) {
        // As after the dialog: what failed simply did not happen.
    }
}
