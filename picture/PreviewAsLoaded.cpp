/*
 * Reads a picture file into a TPreviewPicture for a dialog's preview pane. ReadPicturePreview
 * hands the rows to a sink that packs them into the picture's pixel buffer.
 */
#include "PreviewAsLoaded.h"

#include "LoadPicture.h"

#include "core/ByteSource.h"
#include "core/RowSink.h"
#include "formats/OpenPicture.h"
#include "ui/TPictureDialog.h"

#include <memory>

namespace {

// Keeps the preview's rows as the pane draws them.
class TPreviewRows final : public RowSink {
public:
    explicit TPreviewRows(TPreviewPicture& picture) : picture_(picture) {}

    void Begin(const PictureInfo& info) override
    {
        picture_.imageWidth = info.width;
        picture_.imageHeight = info.height;
        // Widened before multiplying, so a large product does not overflow int.
        picture_.pixels.resize(std::size_t(info.width) * std::size_t(info.height));
    }

    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        // Needs Begin first, for the buffer and the width: with imageWidth 100, row 2 starts at
        // pixel 200.
        TPackedBgr* out = picture_.pixels.data() + std::size_t(y) * std::size_t(picture_.imageWidth);
        for (std::size_t x = 0; x < bgr.size() / 3; ++x)
            out[x] = PackBgr(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
    }

private:
    TPreviewPicture& picture_;
};

}  // namespace

TPreviewPicture ReadPreviewAsLoaded(const std::string& path)
{
    // Opened as a plain file, as the load command opens it.
    PictureInput input(std::make_unique<FileSource>(path));
    TPreviewPicture picture;
    TPreviewRows rows(picture);
    const PictureInfo info = ReadPicturePreview(input, kLoadBudget, rows);
    // A second size beside imageWidth and imageHeight, which Begin set and which measure the pixel
    // buffer.
    picture.width = info.width;
    picture.height = info.height;
    return picture;
}

void PreviewAsLoaded(TPictureDialog& dialog)
{
    dialog.SetPreviewReader(ReadPreviewAsLoaded);
}
