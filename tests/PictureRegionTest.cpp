/*
 * Checks that a region's text parses strictly, that the fit test accepts a region up to the
 * picture's edges but no further, and that a crop takes the right pixels or throws. Regions are
 * given as left, top, width, height throughout. The parse and fit tests walk tables of cases and
 * print the failing region, so a new case needs just a new row.
 */
#include "analysis/PictureRegion.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Named, so that files compiled together never share these helpers.
namespace picture_region_test {

struct TextCase {
    const char* text;
    std::optional<PictureRegion> expected;
};

// Leading zeros don't make a number octal or wrong: 007 reads as 7.
const TextCase kTexts[] = {
    {"0,0,1,1", PictureRegion{0, 0, 1, 1}},
    {"12,7,300,40", PictureRegion{12, 7, 300, 40}},
    {"007,0,5,999999999", PictureRegion{7, 0, 5, 999999999}},
    {"0,0,0,5", std::nullopt},     // empty
    {"0,0,5,0", std::nullopt},     // empty
    {"-1,0,5,5", std::nullopt},    // off the picture's left
    {"0,0,5", std::nullopt},       // too few
    {"0,0,5,5,5", std::nullopt},   // too many
    {"0,,5,5", std::nullopt},
    {"0,0,5,5,", std::nullopt},
    {" 0,0,5,5", std::nullopt},
    {"0x1,0,5,5", std::nullopt},
    {"0,0,5,1000000000", std::nullopt},  // past nine digits
    {"", std::nullopt},
};

TEST(PictureRegionTest, ParsesFourWholeNumbersWithAPixelInside)
{
    for (const TextCase& c : kTexts)
        EXPECT_EQ(ParsePictureRegion(c.text), c.expected) << c.text;
}

TEST(PictureRegionTest, FitsOnlyWhollyOnThePicture)
{
    struct Case {
        PictureRegion region;
        bool fits;
    };
    // On the 40 by 30 picture, {10, 5, 30, 25} ends exactly at 40 and 30 and fits; one more column
    // or row doesn't.
    const Case cases[] = {
        {{0, 0, 40, 30}, true},   {{39, 29, 1, 1}, true},  {{10, 5, 30, 25}, true},
        {{10, 5, 31, 25}, false}, {{10, 5, 30, 26}, false}, {{40, 0, 1, 1}, false},
        {{0, 30, 1, 1}, false},   {{-1, 0, 2, 2}, false},  {{0, 0, 0, 1}, false},
        {{1, 1, 2147483647, 1}, false},  // a sum past an int's range
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionFits(c.region, 40, 30), c.fits) << RegionText(c.region);
}

TEST(PictureRegionTest, CropKeepsTheRegionsPixelsFromItsTopLeft)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The first two bytes hold the pixel's own x and y, so a cropped pixel tells which
            // source pixel it came from.
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 99;
        }
    const TBitmap cropped = CropToRegion(picture, {2, 1, 4, 3});
    ASSERT_EQ(cropped.Width(), 4);
    ASSERT_EQ(cropped.Height(), 3);
    ASSERT_EQ(cropped.PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t* p = cropped.ScanLine(y) + 3 * x;
            EXPECT_EQ(p[0], x + 2) << x << "," << y;
            EXPECT_EQ(p[1], y + 1) << x << "," << y;
            EXPECT_EQ(p[2], 99) << x << "," << y;
        }
}

TEST(PictureRegionTest, CropRefusesARegionOffThePicture)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, 7, 5);
    // Columns 5 to 7 are asked for, but the last one is 6.
    EXPECT_THROW(CropToRegion(picture, {5, 0, 3, 1}), EInvalidGraphicOperation);
    EXPECT_THROW(CropToRegion(TBitmap(), {0, 0, 1, 1}), EInvalidGraphicOperation);
}

}  // namespace picture_region_test
