/*
 * Orders two corner cells, given as numbers or text, into a rectangle on the map, and darkens a
 * picture's pixels that fall outside it. Text goes through the same ordering as numbers, so the
 * inside test can rely on x0 <= x1 and y0 <= y1. Dimming overwrites the picture, so a second call
 * judges pixels by their darkened values.
 */
#include "CellSelection.h"

#include "FourNumbers.h"
#include "MapSide.h"
#include "PlaneValues.h"

#include "core/Exception.h"

#include <algorithm>
#include <array>

CellSelection CellsBetween(int columnA, int rowA, int columnB, int rowB) noexcept
{
    const auto onMap = [](int v) { return std::clamp(v, 0, kMapSide - 1); };
    // Corners (200, 10) and (50, 300) give columns 50 to 200 and rows 10 to 255.
    return {onMap(std::min(columnA, columnB)), onMap(std::min(rowA, rowB)), onMap(std::max(columnA, columnB)),
            onMap(std::max(rowA, rowB))};
}

std::optional<CellSelection> ParseCellSelection(std::string_view text)
{
    const auto values = ParseFourNumbers(text, 3);
    // Refused here, because CellsBetween would clamp 256 to 255 and accept it.
    if (!values || *std::max_element(values->begin(), values->end()) >= kMapSide)
        return std::nullopt;
    return CellsBetween((*values)[0], (*values)[1], (*values)[2], (*values)[3]);
}

std::uint64_t DimOutsideCells(TBitmap& picture, const MapPlanes& planes, const CellSelection& cells)
{
    // Tested before the format, so an empty picture of any format gives 0.
    if (picture.Empty())
        return 0;
    if (picture.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation(kScanLineOutOfRangeMessage);
    // The planes' values a batch at a time, by the kernels that count maps, so
    // each pixel lands in the very cell the map counted it in.
    TChannelRuns runs;
    std::array<std::uint8_t, kPlaneBatch> xs{};
    std::array<std::uint8_t, kPlaneBatch> ys{};
    std::uint64_t inside = 0;
    const auto width = static_cast<std::size_t>(picture.Width());
    for (int row = 0; row < picture.Height(); ++row) {
        std::uint8_t* pixels = picture.ScanLine(row);
        for (std::size_t start = 0; start < width; start += kPlaneBatch) {
            const std::size_t count = std::min(kPlaneBatch, width - start);
            std::uint8_t* batch = pixels + 3 * start;
            // Both planes' values are taken before the batch is dimmed, so dimming cannot move a
            // pixel's cell.
            SplitPixels(batch, count, 3, runs);
            PlanePairValues(planes, runs, xs.data(), ys.data());
            for (std::size_t i = 0; i < count; ++i) {
                if (cells.Holds(xs[i], ys[i])) {
                    ++inside;
                    continue;
                }
                std::uint8_t* pixel = batch + 3 * i;
                pixel[0] = static_cast<std::uint8_t>(pixel[0] >> 2);
                pixel[1] = static_cast<std::uint8_t>(pixel[1] >> 2);
                pixel[2] = static_cast<std::uint8_t>(pixel[2] >> 2);
            }
        }
    }
    return inside;
}
