#include "ShowDistributionMap.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/Channel.h"
#include "analysis/Graticule.h"
#include "analysis/MapSide.h"
#include "ui/TImage.h"
#include "ui/ViewHint.h"

#include <array>
#include <string>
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
    TCellCount count = [counts](int column, int row) { return counts->At(column, row); };
    // Channel maps keep the words they always had: "X Blue 120, Y Green 37: 14".
    const MapPlanes& planes = counts->Planes();
    if (planes.Channels())
        view.SetHint(MapHint(std::string("X ") + ChannelCaption(kept.X), std::string("Y ") + ChannelCaption(kept.Y),
                             std::move(count)));
    else
        view.SetHint(MapHint(PlaneCaption(planes.x), PlaneCaption(planes.y), std::move(count)));
    view.Invalidate();
}

// Redraws what the view shows of the kept counts on the kept scale and
// graticule, where it shows their map.
void Redraw(TMapCounts& kept, TImage& view)
{
    if (!MapInView(kept, view) || !DrawnFromCounts(kept.Shown))
        return;
    // Clip too is drawn from the counts: they give the clipped map exactly.
    TBitmap redrawn = kept.Shown;
    kept.Counts->FillMap(redrawn, kept.Z, kept.Scale);
    if (kept.Graticule)
        DrawGraticule(redrawn, kept.Counts->Planes(), kept.Z);
    kept.Shown = std::move(redrawn);
    Show(kept, view);
}

}  // namespace

void ShowDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z, TMapCounts& kept,
                         TImage& view)
{
    // A failed analysis throws before the view or the kept counts are touched.
    auto counts = std::make_shared<TExactCounts>(x, y);
    BuildDistributionMap(source, map, x, y, z, *counts);
    ShowCountedMap(map, std::move(counts), z, kept, view);
}

void ShowCountedMap(const TBitmap& map, std::shared_ptr<const TExactCounts> counts, Channel z, TMapCounts& kept,
                    TImage& view)
{
    TMapCounts next = kept;
    const MapPlanes planes = counts->Planes();
    next.Counts = std::move(counts);
    if (planes.Channels()) {
        next.X = *ChannelOfPlane(planes.x);
        next.Y = *ChannelOfPlane(planes.y);
    }
    next.Z = z;
    next.Shown = map;
    if (DrawnFromCounts(next.Shown)) {
        if (next.Scale != CountScale::Clip)
            next.Counts->FillMap(next.Shown, z, next.Scale);
        if (next.Graticule && HasGraticule(planes))
            DrawGraticule(next.Shown, planes, z);
    }
    kept = std::move(next);
    Show(kept, view);
}

void ShowMapScale(CountScale scale, TMapCounts& kept, TImage& view)
{
    kept.Scale = scale;
    Redraw(kept, view);
}

void ShowMapGraticule(bool graticule, TMapCounts& kept, TImage& view)
{
    kept.Graticule = graticule;
    Redraw(kept, view);
}

bool MapInView(const TMapCounts& kept, const TImage& view)
{
    // The view holds the very pixels it was given until a load or another
    // analysis replaces them.
    return kept.Counts && view.Picture().SharesPixelsWith(kept.Shown);
}

std::string PlaneCaption(Plane plane)
{
    if (const std::optional<Channel> channel = ChannelOfPlane(plane))
        return ChannelCaption(*channel);
    constexpr std::array<const char*, kPlanes - kChannels> captions{"Luma", "Cb", "Cr", "Hue", "Saturation",
                                                                   "Value", "L*", "a*", "b*"};
    return captions[static_cast<std::size_t>(static_cast<int>(plane) - kChannels)];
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
