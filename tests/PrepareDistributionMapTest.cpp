/*
 * Checks that PrepareDistributionMap leaves a bitmap as a 24-bit square of kMapSide cells a side.
 * Each case copies a starting bitmap, passes it in, tests format and size, then counts the cells
 * that are not white, which shows how many old cells were kept. A second test passes a map that is
 * already right and expects the very same pixel storage back.
 */
#include "analysis/PrepareDistributionMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Cells of the map that are not white, as a count, for failure messages.
int CellsNotWhite(const TBitmap& map)
{
    int cells = 0;
    for (int r = 0; r < map.Height(); ++r)
        for (int c = 0; c < map.Width(); ++c) {
            // Three bytes a cell, so the count holds only for a 24-bit map.
            const std::uint8_t* p = map.ScanLine(r) + 3 * c;
            // The AND is 255 only when each byte is 255, so one lowered channel counts the cell.
            cells += (p[0] & p[1] & p[2]) != 255;
        }
    return cells;
}

TBitmap Raster(TPixelFormat format, int width, int height)
{
    TBitmap raster;
    raster.Create(format, width, height);
    return raster;
}

TEST(PrepareDistributionMap, GivesAFull24BitMapWhiteWhereItHadNoCounts)
{
    struct Case {
        const char* name;
        TBitmap map;
        int notWhite;  // cells that keep what they held
    };
    const Case cases[] = {
        {"a fresh map", TBitmap(), 0},
        {"a map without rows, as a failed load can leave", Raster(TPixelFormat::pf24bit, kMapSide, 0), 0},
        {"a 24-bit map too small keeps its black cells", Raster(TPixelFormat::pf24bit, 10, 20), 200},
        {"a 24-bit map too large keeps its top-left cells", Raster(TPixelFormat::pf24bit, 300, 260), kMapSide * kMapSide},
        {"a map of another depth starts over", Raster(TPixelFormat::pf8bit, 30, 30), 0},
    };
    for (const Case& c : cases) {
        TBitmap map = c.map;
        PrepareDistributionMap(map);
        // Stops the test before CellsNotWhite could misread another layout.
        ASSERT_EQ(map.PixelFormat(), TPixelFormat::pf24bit) << c.name;
        ASSERT_EQ(map.Width(), kMapSide) << c.name;
        ASSERT_EQ(map.Height(), kMapSide) << c.name;
        EXPECT_EQ(CellsNotWhite(map), c.notWhite) << c.name;
    }
}

TEST(PrepareDistributionMap, LeavesAReadyMapExactlyAsItIs)
{
    TBitmap map;
    PrepareDistributionMap(map);
    map.ScanLine(17)[3 * 40 + 2] = 9;  // a count from an earlier analysis
    const TBitmap before = map;
    PrepareDistributionMap(map);
    EXPECT_TRUE(map.SharesPixelsWith(before)) << "a ready map was copied or rebuilt";
    EXPECT_EQ(map.ScanLine(17)[3 * 40 + 2], 9);
}

}  // namespace
