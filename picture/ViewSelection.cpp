/*
 * Turns a drag on a view into a selection and keeps that selection in step with the picture. What
 * a drag means is decided by whose pixels the view shares, not by a mode flag: over the kept map
 * it picks cells, over the source a region. PictureToAnalyse and AnalyseCaption both ask RegionOf,
 * which may drop an outdated region, so they can change the selection they are given.
 */
#include "ViewSelection.h"

#include "ui/TImage.h"

#include <algorithm>

void SelectOnView(QPoint from, QPoint to, const TBitmap& source, TMapCounts& kept, TViewSelection& selection,
                  TImage& view, TImage& dragged)
{
    if (ShowsKeptMap(kept, dragged)) {
        dragged.SetOutline(std::nullopt);
        const CellSelection cells = CellsBetween(from.x(), from.y(), to.x(), to.y());
        // Dimmed aside, so a failure leaves the view and the selection as they were.
        TBitmap masked = source;
        const std::uint64_t inside = DimOutsideCells(masked, kept.Counts->Planes(), cells);
        selection.Cells = cells;
        selection.CellPixels = inside;
        selection.Masked = std::move(masked);
        view.SetPicture(selection.Masked);
        view.Invalidate();
        return;
    }
    // A view showing other pixels than the source, such as the masked picture, takes no region.
    if (source.Empty() || !view.Picture().SharesPixelsWith(source)) {
        view.SetOutline(std::nullopt);
        return;
    }
    // Both corner pixels belong to the region, hence the + 1, and the drag may go any way: (30, 8)
    // to (10, 5) gives x 10, y 5, width 21, height 4.
    const PictureRegion region{std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::abs(to.x() - from.x()) + 1,
                               std::abs(to.y() - from.y()) + 1};
    if (!RegionFits(region, source.Width(), source.Height())) {
        view.SetOutline(std::nullopt);
        return;
    }
    selection.Region = region;
    // Kept so that RegionOf can tell later whether the source is still the picture dragged on.
    selection.RegionOf = source;
    view.SetOutline(QRect(region.x, region.y, region.width, region.height));
}

void ClearSelection(const TBitmap& source, TMapCounts& kept, TViewSelection& selection, TImage& view, bool sideBySide)
{
    // Worked out before the reset below, which empties Masked.
    const bool maskedInView = !selection.Masked.Empty() && view.Picture().SharesPixelsWith(selection.Masked);
    selection = TViewSelection();
    view.SetOutline(std::nullopt);
    if (maskedInView && sideBySide) {
        view.SetPicture(source);
        view.Invalidate();
    } else if (maskedInView) {
        ShowKeptMap(kept, view);
    }
}

std::optional<PictureRegion> RegionOf(const TBitmap& source, TViewSelection& selection)
{
    if (selection.Region && !selection.RegionOf.SharesPixelsWith(source)) {
        selection.Region.reset();
        // The old picture is let go with its region, so the selection no longer holds on to its
        // pixels.
        selection.RegionOf = TBitmap();
    }
    return selection.Region;
}

TBitmap PictureToAnalyse(const TBitmap& source, TViewSelection& selection)
{
    const std::optional<PictureRegion> region = RegionOf(source, selection);
    return region ? CropToRegion(source, *region) : source;
}

std::string AnalyseCaption(const TBitmap& source, TViewSelection& selection)
{
    return RegionOf(source, selection) ? "Analyse region" : "Analyse";
}

std::string CellsText(const TViewSelection& selection)
{
    // Tests Cells rather than the pixel count, so selected cells without pixels still read "0
    // pixels in cells ...".
    if (!selection.Cells)
        return "";
    const CellSelection& c = *selection.Cells;
    return std::to_string(selection.CellPixels) + " pixels in cells X " + std::to_string(c.x0) + "-" +
           std::to_string(c.x1) + ", Y " + std::to_string(c.y0) + "-" + std::to_string(c.y1);
}
