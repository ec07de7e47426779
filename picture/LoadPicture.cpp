#include "LoadPicture.h"

#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmpFileAs24Bit.h"
#include "ui/TImage.h"
#include "ui/TOpenPictureDialog.h"

#include <string>
#include <utility>

namespace {

constexpr int kMapSize = 256;

}  // namespace

void LoadPictureFile(const std::string& path, TBitmap& source, TBitmap& map, TImage& view)
{
    // Read and converted aside, so that a failure leaves the source as it was.
    TBitmap picture;
    ReadBmpFileAs24Bit(path, picture);

    // The map is made ready aside as well (a copy shares its pixels, and a
    // map that is already 24-bit and 256 x 256 is left exactly as it is),
    // and taken together with the picture: the analysis may rely on a
    // 256 x 256 map whenever the source has pixels.
    TBitmap readyMap = map;
    ConvertTo24Bit(readyMap);
    readyMap.SetHeight(kMapSize);
    readyMap.SetWidth(kMapSize);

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
