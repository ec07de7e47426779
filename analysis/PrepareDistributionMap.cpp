#include "PrepareDistributionMap.h"

#include <utility>

void PrepareDistributionMap(TBitmap& map)
{
    TBitmap ready = map;  // shares the pixels until it is resized
    if (ready.PixelFormat() != TPixelFormat::pf24bit) {
        // Cells of another depth hold no counts, and every analysis clears
        // the map before it counts, so nothing of them is worth converting.
        const bool coreHeader = ready.CoreHeader();
        ready.Create(TPixelFormat::pf24bit, 0, 0);
        ready.SetCoreHeader(coreHeader);
    }
    ready.SetHeight(kMapSide);
    ready.SetWidth(kMapSide);
    map = std::move(ready);
}
