/*
 * Refuses a picture whose header claims more than the budget, testing width before pixel count, so
 * one over both limits is reported as too wide.
 */
#include "PixelBudget.h"

#include "PictureInfo.h"

#include "core/Exception.h"

#include <string>

void CheckBudget(const PictureInfo& info, const PixelBudget& budget)
{
    const std::string size = std::to_string(info.width) + " x " + std::to_string(info.height);
    if (static_cast<std::uint64_t>(info.width) > budget.width)
        throw EInvalidGraphic(info.format + " picture of " + size + " pixels is wider than the limit of " +
                              std::to_string(budget.width));
    // Exactly at the limit passes: 16384 x 16384 against 2^28 is accepted.
    if (info.Pixels() > budget.pixels)
        throw EInvalidGraphic(info.format + " picture of " + size + " pixels is over the limit of " +
                              std::to_string(budget.pixels) + " pixels");
}
