#include "ShowDistributionMap.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/MapSide.h"
#include "ui/TImage.h"
#include "ui/ViewHint.h"

#include <utility>

namespace {

// Only a map of kMapSide x kMapSide can be drawn from the counts; any other
// (the empty map of an analysis before any load) is shown as it is.
bool DrawnFromCounts(const TBitmap& map)
{
    return map.PixelFormat() == TPixelFormat::pf24bit && map.Width() == kMapSide && map.Height() == kMapSide;
}

void Show(TMapCounts& kept, TImage& view)
{
    view.SetPicture(kept.Shown);
    view.SetSmooth(false);  // a map's cells stay square at any zoom
    const std::shared_ptr<const TExactCounts> counts = kept.Counts;
    view.SetHint(MapHint(kept.X, kept.Y, [counts](int column, int row) { return counts->At(column, row); }));
    view.Invalidate();
}

}  // namespace

void ShowDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z, TMapCounts& kept,
                         TImage& view)
{
    // A failed analysis throws before the view or the kept counts are touched.
    auto counts = std::make_shared<TExactCounts>(x, y);
    BuildDistributionMap(source, map, x, y, z, *counts);

    TMapCounts next = kept;
    next.Counts = std::move(counts);
    next.X = x;
    next.Y = y;
    next.Z = z;
    next.Shown = map;
    if (next.Scale != CountScale::Clip && DrawnFromCounts(next.Shown))
        next.Counts->FillMap(next.Shown, z, next.Scale);
    kept = std::move(next);
    Show(kept, view);
}

void ShowMapScale(CountScale scale, TMapCounts& kept, TImage& view)
{
    kept.Scale = scale;
    // The view holds the very pixels it was given until a load or another
    // analysis replaces them.
    if (!kept.Counts || !view.Picture().SharesPixelsWith(kept.Shown))
        return;
    if (!DrawnFromCounts(kept.Shown))
        return;
    // Clip too is drawn from the counts: they give the clipped map exactly.
    TBitmap redrawn = kept.Shown;
    kept.Counts->FillMap(redrawn, kept.Z, scale);
    kept.Shown = std::move(redrawn);
    Show(kept, view);
}

void ShowKeptMap(TMapCounts& kept, TImage& view)
{
    if (kept.Counts)
        Show(kept, view);
}

bool ShowsKeptMap(const TMapCounts& kept, const TImage& view)
{
    return kept.Counts && !kept.Shown.Empty() && view.Picture().SharesPixelsWith(kept.Shown);
}
