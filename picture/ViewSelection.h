#pragma once

#include "ShowDistributionMap.h"

#include "analysis/CellSelection.h"
#include "analysis/PictureRegion.h"
#include "core/TBitmap.h"

#include <cstdint>
#include <optional>
#include <string>

#include <QPoint>

class TImage;

// What the window keeps of the rectangles dragged out on its view: a region
// of the picture, which analyses count instead of the whole picture, and the
// cells of a map whose pixels are shown lit.
struct TViewSelection {
    std::optional<PictureRegion> Region;
    TBitmap RegionOf;  // the picture the region was drawn on, sharing its pixels
    std::optional<CellSelection> Cells;
    std::uint64_t CellPixels = 0;  // the picture's pixels in those cells
    TBitmap Masked;                // the picture with the other pixels dimmed
};

// A drag from corner to corner (pixels of what the view shows): over the
// picture it sets the region, outlined on it; over a map it selects the
// cells between the two and shows the picture with every pixel of other
// cells dimmed (DimOutsideCells, in the map's planes). Anything else in
// view takes no selection.
// Side by side, the map is dragged on in its own view (`dragged`), and the
// masked picture goes to `view`.
void SelectOnView(QPoint from, QPoint to, const TBitmap& source, TMapCounts& kept, TViewSelection& selection,
                  TImage& view, TImage& dragged);

// Esc: both selections go; a masked picture in view gives way to the map,
// or side by side to the picture.
void ClearSelection(const TBitmap& source, TMapCounts& kept, TViewSelection& selection, TImage& view, bool sideBySide);

// The region while it still belongs to the source: a new picture drops it.
std::optional<PictureRegion> RegionOf(const TBitmap& source, TViewSelection& selection);

// What an analysis counts: the region of the source when one is set, else
// the source itself.
TBitmap PictureToAnalyse(const TBitmap& source, TViewSelection& selection);

// The caption of the Analyse button: "Analyse region" while a region is set.
std::string AnalyseCaption(const TBitmap& source, TViewSelection& selection);

// What the window says about the selected cells, "" when none are selected:
// "1234 pixels in cells X 10-20, Y 30-40".
std::string CellsText(const TViewSelection& selection);
