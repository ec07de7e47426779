#include "LoadPicture.h"

#include "analysis/PrepareDistributionMap.h"
#include "core/ByteSource.h"
#include "core/Exception.h"
#include "core/PixelBudget.h"
#include "formats/OpenPicture.h"
#include "ui/ErrorDisplay.h"
#include "ui/TApplication.h"
#include "ui/TImage.h"
#include "ui/TOpenPictureDialog.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace {

// Takes a picture read and converted aside: the map is made ready aside as
// well and both are taken together, since the analysis may rely on a full
// map whenever the source has pixels.
void TakePicture(TBitmap picture, TBitmap& source, TBitmap& map, TImage& view)
{
    TBitmap readyMap = map;
    PrepareDistributionMap(readyMap);

    source = std::move(picture);
    map = std::move(readyMap);

    view.SetPicture(source);
    view.Invalidate();
}

// "path: reason", the reason in the reader's own words.
std::string FailureText(const std::string& path, std::exception_ptr failure)
{
    std::string reason;
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    return path + ": " + (reason.empty() ? "cannot be loaded" : reason);
}

}  // namespace

void LoadPictureFile(const std::string& path, TBitmap& source, TBitmap& map, TImage& view)
{
    // Opened as a plain file, so that a file named "-" is that file and
    // never standard input.
    PictureInput input(std::make_unique<FileSource>(path));
    PictureInfo info;
    TakePicture(ReadPictureAs24Bit(input, kDefaultBudget, info), source, map, view);
}

void LoadDroppedPicture(const std::string& path, TBitmap& source, TBitmap& map, TImage& view)
{
    try {
        LoadPictureFile(path, source, map, view);
    } catch (...) {
        throw Exception(FailureText(path, std::current_exception()));
    }
}

void LoadPictureAtStart(const std::string& path, TBitmap& source, TBitmap& map, TImage& view)
{
    try {
        LoadPictureFile(path, source, map, view);
    } catch (...) {
        // Shown over the window once it is up, rather than before it.
        ShowErrorBoxLater(FailureText(path, std::current_exception()), Application ? Application->Title() : "");
        throw;
    }
}

void LoadPicture(TOpenPictureDialog& dialog, TBitmap& source, TBitmap& map, TImage& view)
{
    // A failure of the dialog itself is not this command's to drop.
    if (!dialog.Execute())
        return;
    try {
        // Read and converted aside, so that a failure leaves the source as it was.
        PictureInput input(std::make_unique<FileSource>(dialog.FileName()));
        if (input.Format() != PictureFormat::Bmp)
            return;  // the command reads BMP pictures only
        PictureInfo info;
        TakePicture(ReadPictureAs24Bit(input, kLoadBudget, info), source, map, view);
    } catch (...) {
        // Loading reports nothing: what failed simply did not happen.
    }
}
