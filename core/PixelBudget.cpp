/*
 * Holds a picture's header facts against the limits on width, pixels and memory. One description
 * of format and size opens the refusal for each of the three.
 */
#include "PixelBudget.h"

#include "Exception.h"
#include "PictureInfo.h"

#include <limits>
#include <string>

PixelBudget BudgetOf(std::uint64_t maxPixels) noexcept
{
    // Zero lifts the width limit along with the pixel limit; memory stays null, so the process's
    // memory budget still applies.
    if (maxPixels == 0)
        return {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max()};
    return {maxPixels, kDefaultBudget.width};
}

std::string PictureText(const PictureInfo& info)
{
    return std::string(FormatName(info.format)) + " picture of " + std::to_string(info.width) + " x " +
           std::to_string(info.height) + " pixels";
}

void CheckBudget(const PictureInfo& info, const PixelBudget& budget)
{
    const std::string picture = PictureText(info);
    // Width is tested first, so a picture over both limits is reported as too wide; one exactly at
    // a limit passes.
    if (static_cast<std::uint64_t>(info.width) > budget.width)
        throw EOverBudget(picture + " is wider than the limit of " + std::to_string(budget.width) + " pixels",
                          BudgetKind::Width);
    if (info.Pixels() > budget.pixels)
        throw EOverBudget(picture + " is over the limit of " + std::to_string(budget.pixels) + " pixels");
}

MemoryBudget& MemoryOf(const PixelBudget& budget) noexcept
{
    return budget.memory ? *budget.memory : ProcessMemoryBudget();
}

TReservation ReserveFor(const PictureInfo& info, const PixelBudget& budget, std::uint64_t bytes)
{
    return MemoryOf(budget).Reserve(bytes, PictureText(info));
}
