#pragma once

#include "analysis/Channel.h"
#include "analysis/CountScale.h"
#include "analysis/ExactCounts.h"
#include "core/TBitmap.h"

#include <memory>

class TImage;

// What the window keeps of its analyses beside the map, for its own view:
// the exact counts of the last one, which the map's bytes only clip, and
// the scale the view draws maps on. The map itself stays as the analysis
// leaves it, clipped at 255, whatever the scale.
struct TMapCounts {
    std::shared_ptr<const TExactCounts> Counts;  // null before the first analysis
    // That analysis's channels: of the columns, of the rows, and the one that counts.
    Channel X = Channel::Blue, Y = Channel::Green, Z = Channel::Blue;
    CountScale Scale = CountScale::Clip;
    TBitmap Shown;  // the map last given to the view, on the scale
};

// An analysis as the handlers run it: builds the map from the source and
// gives the view a copy of it, redrawn from the exact counts when the scale
// is not clip; the tooltip then gives a cell's exact count. A failure
// leaves the view and the kept counts as they were.
void ShowDistributionMap(const TBitmap& source, TBitmap& map, Channel x, Channel y, Channel z, TMapCounts& kept,
                         TImage& view);

// Draws maps on `scale` from now on: the map in view, when the view still
// shows one, at once; a picture in view only by the next analysis.
void ShowMapScale(CountScale scale, TMapCounts& kept, TImage& view);

// Gives the view the kept map again, as the last analysis or scale drew it;
// nothing before the first analysis.
void ShowKeptMap(TMapCounts& kept, TImage& view);

// Whether the view shows the kept map (rather than a picture).
bool ShowsKeptMap(const TMapCounts& kept, const TImage& view);
