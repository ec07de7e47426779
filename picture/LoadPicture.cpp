#include "LoadPicture.h"

#include "analysis/PrepareDistributionMap.h"
#include "bmp/ReadBmpFileAs24Bit.h"
#include "ui/TImage.h"
#include "ui/TOpenPictureDialog.h"

#include <utility>

void LoadPicture(TOpenPictureDialog& dialog, TBitmap& source, TBitmap& map, TImage& view)
{
    // A failure of the dialog itself is not this command's to drop.
    if (!dialog.Execute())
        return;
    try {
        const std::string path = dialog.FileName();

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
    } catch (...) {
        // Loading reports nothing: what failed simply did not happen.
    }
}
