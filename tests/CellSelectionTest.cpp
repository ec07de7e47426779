/*
 * Checks how a block of map cells is read from text or corners, and how picture pixels outside it
 * are dimmed. PictureOf turns blue, green, red triples into a one-row 24-bit picture,
 * DimOutsideCells changes it in place and returns how many pixels lie inside, and At reads single
 * pixels back.
 */
#include "analysis/CellSelection.h"
#include "analysis/Plane.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

// Named, so that files compiled together never share these helpers.
namespace cell_selection_test {

TEST(CellSelectionTest, ParsesTwoCornerCellsInAnyOrder)
{
    struct Case {
        const char* text;
        std::optional<CellSelection> expected;
    };
    // Each axis is sorted by itself: 30,20,10,40 swaps the columns and leaves the rows. Refused
    // are 256, one past the last cell, a wrong number of fields, a minus sign, an empty field and
    // empty text.
    const Case cases[] = {
        {"0,0,255,255", CellSelection{0, 0, 255, 255}},
        {"10,20,30,40", CellSelection{10, 20, 30, 40}},
        {"30,40,10,20", CellSelection{10, 20, 30, 40}},
        {"30,20,10,40", CellSelection{10, 20, 30, 40}},
        {"5,5,5,5", CellSelection{5, 5, 5, 5}},
        {"0,0,256,0", std::nullopt},
        {"0,0,1", std::nullopt},
        {"0,0,1,1,1", std::nullopt},
        {"0,-1,1,1", std::nullopt},
        {"0,0,,1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCellSelection(c.text), c.expected) << c.text;
}

TEST(CellSelectionTest, CornersOffTheMapAreClampedOntoIt)
{
    // 300 becomes 255 and -4 becomes 0, and each axis is put in order: columns 10 to 255, rows 0
    // to 20.
    EXPECT_EQ(CellsBetween(300, -4, 10, 20), (CellSelection{10, 0, 255, 20}));
}

using Pixel = std::array<std::uint8_t, 3>;  // blue, green, red

TBitmap PictureOf(const std::vector<Pixel>& pixels)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, static_cast<int>(pixels.size()), 1);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::copy(pixels[i].begin(), pixels[i].end(), picture.ScanLine(0) + 3 * i);
    return picture;
}

Pixel At(const TBitmap& picture, int x)
{
    const std::uint8_t* p = picture.ScanLine(0) + 3 * x;
    return {p[0], p[1], p[2]};
}

TEST(CellSelectionTest, PixelsOutsideAreDimmedToAQuarterRoundedDownAndInsideCounted)
{
    // Blue columns 10..20, green rows 100..110, corners included.
    const CellSelection cells{10, 100, 20, 110};
    TBitmap picture = PictureOf({
        {10, 100, 255},  // the corner cell: kept
        {20, 110, 7},    // the other corner: kept
        {9, 100, 255},   // a column left of it
        {21, 105, 3},    // a column right of it
        {15, 99, 6},     // a row above it
        {15, 111, 0},    // a row below it
    });
    // Two opposite corners and one pixel just past each side: an edge off by one would change this
    // count.
    EXPECT_EQ(DimOutsideCells(picture, {}, cells), 2u);
    EXPECT_EQ(At(picture, 0), (Pixel{10, 100, 255}));
    EXPECT_EQ(At(picture, 1), (Pixel{20, 110, 7}));
    EXPECT_EQ(At(picture, 2), (Pixel{2, 25, 63}));  // 9 / 4, 100 / 4, 255 / 4 rounded down
    EXPECT_EQ(At(picture, 3), (Pixel{5, 26, 0}));
    EXPECT_EQ(At(picture, 4), (Pixel{3, 24, 1}));
    EXPECT_EQ(At(picture, 5), (Pixel{3, 27, 0}));
}

TEST(CellSelectionTest, CellsAreThoseOfTheMapsPlanes)
{
    // Red on the columns, hue on the rows: pure green (hue 85) at red 0.
    const MapPlanes planes{Plane::Red, Plane::Hue, ColourMatrix::Bt601};
    TBitmap picture = PictureOf({{0, 200, 0}, {200, 0, 0}, {0, 200, 40}});
    // The block below is the single cell at column 0, row 85, so with another hue the rest would
    // fail for a reason other than dimming.
    ASSERT_EQ(PlaneValue(Plane::Hue, ColourMatrix::Bt601, 0, 200, 0), 85);
    EXPECT_EQ(DimOutsideCells(picture, planes, {0, 85, 0, 85}), 1u);
    EXPECT_EQ(At(picture, 0), (Pixel{0, 200, 0}));
    EXPECT_EQ(At(picture, 1), (Pixel{50, 0, 0}));  // blue's hue, 171
    EXPECT_EQ(At(picture, 2), (Pixel{0, 50, 10}));  // red 40: another column
}

TEST(CellSelectionTest, RowsWiderThanABatchAreDimmedToTheirEnd)
{
    std::vector<Pixel> pixels(5000, Pixel{40, 40, 40});
    // Just this last pixel, blue 1 and green 2, falls in the cell. A tail left out would show at
    // 4998, which must go from 40 to 10.
    pixels[4999] = {1, 2, 3};
    TBitmap picture = PictureOf(pixels);
    EXPECT_EQ(DimOutsideCells(picture, {}, {1, 2, 1, 2}), 1u);
    EXPECT_EQ(At(picture, 4998), (Pixel{10, 10, 10}));
    EXPECT_EQ(At(picture, 4999), (Pixel{1, 2, 3}));
}

TEST(CellSelectionTest, OnlyATwentyFourBitPictureIsDimmed)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf8bit, 4, 4);
    // Refused although the selection covers the whole map and would dim nothing.
    EXPECT_THROW(DimOutsideCells(picture, {}, {0, 0, 255, 255}), EInvalidGraphicOperation);
    TBitmap empty;
    // A bitmap never given a size counts 0 instead of throwing.
    EXPECT_EQ(DimOutsideCells(empty, {}, {0, 0, 255, 255}), 0u);
}

}  // namespace cell_selection_test
