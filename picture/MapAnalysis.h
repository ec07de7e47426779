#pragma once

#include "ShowDistributionMap.h"

#include "analysis/Channel.h"
#include "analysis/Plane.h"
#include "analysis/PictureRegion.h"
#include "core/TBitmap.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class TImage;

// The window's analyses, counted on a thread of their own. A count that ends
// within a moment is shown at once; a longer one runs while the message
// loop goes on, so the window repaints, moves and answers its menu, with the
// Analyse buttons greyed. Either way Run returns once the map is in view, as
// an analysis counted on the interface thread did, so whatever follows a
// click (a key, a save, a test) finds the map there.
class TMapAnalysis {
public:
    // `buttons`: the controls that start an analysis, greyed while one runs.
    explicit TMapAnalysis(std::vector<QWidget*> buttons);
    ~TMapAnalysis();  // stops a count in progress and waits for its thread
    TMapAnalysis(const TMapAnalysis&) = delete;
    TMapAnalysis& operator=(const TMapAnalysis&) = delete;

    // ShowDistributionMap of *source into *map, counted aside: the map the
    // analysis leaves (on failure too) goes into *map, and a failure is
    // thrown here as it would be there. The form's rasters are looked at
    // again when the count ends: rasters gone (the window closed) or another
    // source (a picture loaded meanwhile) drop the count without a word.
    // Ignored while another count runs. With a region, only its pixels are
    // counted, cut out on the counting thread.
    void Run(TBitmap* const& source, TBitmap* const& map, const MapPlanes& planes, Channel z, TMapCounts& kept,
             TImage& view, const std::optional<PictureRegion>& region = std::nullopt);

    bool Running() const noexcept { return running_ != nullptr; }

    // Stops the count in progress: its Run returns at once, changing nothing.
    void Stop() noexcept;

    // How long a count may take before the message loop runs beside it.
    void SetPatience(std::chrono::milliseconds patience) noexcept { patience_ = patience; }

private:
    struct TCount;

    std::vector<QWidget*> buttons_;
    std::chrono::milliseconds patience_{50};
    std::shared_ptr<TCount> running_;
};
