#pragma once

#include "analysis/Channel.h"
#include "analysis/CountScale.h"
#include "analysis/ExactCounts.h"
#include "analysis/Plane.h"
#include "core/TBitmap.h"

#include <memory>
#include <string>

class TImage;

// What the window keeps of its analyses beside the map, for its own view:
// the exact counts of the last one, which the map's bytes only clip, and
// how the view draws maps (scale, graticule). The map itself stays as the
// analysis leaves it, clipped at 255, whatever the scale.
struct TMapCounts {
    std::shared_ptr<const TExactCounts> Counts;  // null before the first analysis
    // That analysis's channels: of the columns, of the rows, and the one that
    // counts (the first two only where it counted channels).
    Channel X = Channel::Blue, Y = Channel::Green, Z = Channel::Blue;
    CountScale Scale = CountScale::Clip;
    bool Graticule = false;  // landmarks over maps that have them
    TBitmap Shown;           // the map last given to the view, on the scale
};

// An analysis of channels counted on the calling thread (the window's own
// go through TMapAnalysis): builds the map from the source and gives the
// view a copy of it, redrawn from the exact counts when the scale is not
// clip; the tooltip then gives a cell's exact count. A failure leaves the
// view and the kept counts as they were.
void ShowDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z, TMapCounts& kept,
                         TImage& view);

// Its second half, for counts made elsewhere, in any planes: `map` is what
// BuildDistributionMap left, `counts` the counts it handed back. The map in
// view is redrawn on the kept scale, with the graticule where asked for and
// the planes have one.
void ShowCountedMap(const TBitmap& map, std::shared_ptr<const TExactCounts> counts, Channel z, TMapCounts& kept,
                    TImage& view);

// Draws maps on `scale` from now on: the map in view, when the view still
// shows one, at once; a picture in view only by the next analysis.
void ShowMapScale(CountScale scale, TMapCounts& kept, TImage& view);

// The same for the graticule, which only cb/cr and hue/saturation maps have.
void ShowMapGraticule(bool graticule, TMapCounts& kept, TImage& view);

// Whether the view shows the map of the kept counts, rather than a picture.
bool MapInView(const TMapCounts& kept, const TImage& view);

// How the tooltip names a map's axis: "Blue", "Cb", "Hue", "a*".
std::string PlaneCaption(Plane plane);

// Gives the view the kept map again, as the last analysis or scale drew it;
// nothing before the first analysis.
void ShowKeptMap(TMapCounts& kept, TImage& view);

// Whether the view shows the kept map (rather than a picture).
bool ShowsKeptMap(const TMapCounts& kept, const TImage& view);
