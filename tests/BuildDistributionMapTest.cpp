/*
 * Checks the counting of a picture's pixels into a square map, where two channel values pick the
 * column and row and a third channel's byte holds the count, stopping at 255. Pictures are drawn
 * from small pixel formulas, counted into a map that was prepared first, and the result is
 * compared byte by byte with a plain recount made here. Further tests hand in maps and sources of
 * the wrong size or format and look at what is left after the exception. The last group also takes
 * the unclipped counts, chooses planes other than the raw channels, and asks a running count to
 * stop.
 */
#include "analysis/BuildDistributionMap.h"
#include "analysis/PrepareDistributionMap.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 3>;  // blue, green, red
using PixelAt = std::function<Pixel(int x, int y)>;

// Draws a 24-bit picture by asking pixelAt for each position. Rows are reached through ScanLine,
// so y counts from the top whichever way the rows are stored, and both orders give the same
// picture.
TBitmap MakePicture(int width, int height, const PixelAt& pixelAt, TRowOrder order = TRowOrder::BottomUp)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, width, height, order);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const Pixel p = pixelAt(x, y);
            std::copy(p.begin(), p.end(), row + 3 * x);
        }
    }
    return picture;
}

// A map as the first load leaves it.
TBitmap MakeLoadedMap()
{
    // The map starts empty and gets its size and format from PrepareDistributionMap; counting into
    // a map that skipped this step is what the failure tests below do on purpose.
    TBitmap map;
    PrepareDistributionMap(map);
    return map;
}

constexpr Channel B = Channel::Blue, G = Channel::Green, R = Channel::Red;

// Channel values reach 255 and index the cells directly, so kMapSide must be at least 256 for the
// arrays below to hold every pair.
constexpr int kCells = kMapSide * kMapSide;
constexpr int kRowBytes = 3 * kMapSide;

// The map worked out independently: exact counts, then capped.
std::vector<std::uint8_t> ExpectedMap(const TBitmap& source, Channel xChannel, Channel yChannel, Channel zChannel)
{
    // IndexOf gives a channel's byte offset within a pixel, so the same numbers pick the
    // coordinates here and the counter's byte in the map cell below.
    const int x = IndexOf(xChannel), y = IndexOf(yChannel), z = IndexOf(zChannel);
    std::vector<unsigned> counts(kCells);
    for (int r = 0; r < source.Height(); ++r)
        for (int c = 0; c < source.Width(); ++c) {
            const std::uint8_t* p = source.ScanLine(r) + 3 * c;
            // Y picks the row and X the column: the colour {10, 20, 30} with axes Blue and Green
            // adds to row 20, column 10.
            ++counts[p[y] * kMapSide + p[x]];
        }
    std::vector<std::uint8_t> map(3 * kCells);
    // Capping comes before the cast, since 256 cast to a byte would wrap to 0. The other two bytes
    // of each cell stay 0, so the comparison also catches a count written to the wrong channel.
    for (int i = 0; i < kCells; ++i)
        map[i * 3 + z] = static_cast<std::uint8_t>(counts[i] > 255 ? 255 : counts[i]);
    return map;
}

// Compares every cell, naming the first that differs.
void ExpectMapEquals(const TBitmap& map, const std::vector<std::uint8_t>& expected, const std::string& label)
{
    // The size is settled first because the loop below reads kMapSide full rows. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(map.Width(), kMapSide) << label;
    ASSERT_EQ(map.Height(), kMapSide) << label;
    for (int r = 0; r < kMapSide; ++r)
        for (int i = 0; i < kRowBytes; ++i)
            ASSERT_EQ(map.ScanLine(r)[i], expected[r * kRowBytes + i])
                << label << ": cell (" << i / 3 << ", " << r << ") byte " << i % 3;
}

// A cell is lit when any of its three bytes is not 0, so this works whichever channel holds the
// count.
int LitCells(const TBitmap& map)
{
    int lit = 0;
    for (int r = 0; r < kMapSide; ++r)
        for (int c = 0; c < kMapSide; ++c) {
            const std::uint8_t* p = map.ScanLine(r) + 3 * c;
            lit += (p[0] | p[1] | p[2]) != 0;
        }
    return lit;
}

// Three different values, so that swapping two axes moves the count to another cell.
Pixel Solid(int, int) { return {10, 20, 30}; }
// As 7 is odd, any 256 neighbouring pixels of a row give all 256 greys; a picture 300 wide
// therefore lights 256 cells of the diagonal.
Pixel Grey(int x, int y) { const auto v = static_cast<std::uint8_t>((x * 7 + y * 13) & 255); return {v, v, v}; }
// Runs of equal pixels in two colours one step of blue apart, so they fall in neighbouring cells.
// Adding y makes each row start with the other colour: with Run 3, row 0 starts with three pixels
// of blue 11 and row 1 with three of blue 10.
template <int Run>
Pixel Stripes(int x, int y) { return (x / Run + y) % 2 ? Pixel{10, 20, 30} : Pixel{11, 20, 30}; }
// The casts wrap at 256, so pictures larger than that still give valid channel values.
Pixel Varied(int x, int y) { return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 3 + x), static_cast<std::uint8_t>(x ^ y)}; }

struct MapCase {
    const char* name;
    int width, height;
    PixelAt pixelAt;
    Channel x, y, z;
    int litCells;     // -1: not checked beyond the full comparison
    int peak;         // the brightest counter, -1: not checked
};

TEST(BuildDistributionMap, CountsEveryPixelIntoItsCell)
{
    // Sizes of 254, 15 x 17 = 255 and 16 x 16 = 256 pixels sit on both sides of the cap. Widths
    // 37, 61 and 60 are not multiples of their run lengths, so each row ends in a run cut short.
    const MapCase cases[] = {
        {"1x1", 1, 1, Solid, B, G, R, 1, 1},
        {"254 pixels of one colour", 254, 1, Solid, B, G, R, 1, 254},
        {"255 pixels of one colour", 15, 17, Solid, B, G, R, 1, 255},
        {"256 pixels of one colour stop at 255", 16, 16, Solid, B, G, R, 1, 255},
        {"a long row of one colour stops at 255", 601, 1, Solid, B, G, R, 1, 255},
        {"runs of three in two colours", 37, 9, Stripes<3>, B, G, R, 2, -1},
        {"runs of seven in two colours", 61, 3, Stripes<7>, B, G, R, 2, -1},
        {"runs of eight in two colours", 60, 3, Stripes<8>, B, G, R, 2, -1},
        {"1000x700 counted whole", 1000, 700, Varied, B, G, R, -1, -1},
        {"X = Y lands on the diagonal", 300, 200, Varied, R, R, B, -1, -1},
        {"grey with default axes lands on the diagonal", 300, 200, Grey, B, G, R, 256, -1},
        {"Z equal to X", 40, 30, Varied, B, G, B, -1, -1},
        {"Z equal to Y", 40, 30, Varied, B, G, G, -1, -1},
        {"fixed Green-Red", 64, 64, Varied, G, R, B, -1, -1},
        {"fixed Blue-Red", 64, 64, Varied, B, R, B, -1, -1},
        {"no source pixels", 0, 0, Solid, B, G, R, 0, 0},
        {"a row of no pixels", 0, 5, Solid, B, G, R, 0, 0},
    };
    for (const MapCase& c : cases) {
        const TBitmap source = MakePicture(c.width, c.height, c.pixelAt);
        TBitmap map = MakeLoadedMap();
        BuildDistributionMap(source, map, c.x, c.y, c.z);
        ExpectMapEquals(map, ExpectedMap(source, c.x, c.y, c.z), c.name);
        // A number worked out by hand, so a mistake shared by the builder and ExpectedMap would
        // still show.
        if (c.litCells >= 0) {
            EXPECT_EQ(LitCells(map), c.litCells) << c.name;
        }
        // The peak is read at column 10, row 20, red byte, which is where Solid lands with axes
        // Blue, Green and Red; a case with a peak and one lit cell must use that picture and those
        // axes.
        if (c.peak >= 0 && c.litCells == 1) {
            EXPECT_EQ(map.ScanLine(20)[3 * 10 + 2], c.peak) << c.name;
        }
    }
}

TEST(BuildDistributionMap, DiagonalIsAllThatLightsWhenXEqualsY)
{
    const TBitmap source = MakePicture(256, 256, Varied);
    TBitmap map = MakeLoadedMap();
    // With one channel on both axes, row and column are equal for every pixel, so whatever lights
    // off the diagonal is an error.
    BuildDistributionMap(source, map, G, G, R);
    for (int r = 0; r < kMapSide; ++r)
        for (int c = 0; c < kMapSide; ++c)
            if (c != r) {
                ASSERT_EQ(map.ScanLine(r)[3 * c + 2], 0) << "cell (" << c << ", " << r << ")";
            }
}

TEST(BuildDistributionMap, SecondAnalysisLeavesNoTraceOfTheFirst)
{
    // One map is used three times. Without clearing, the second count would add to the first and
    // double the cells below the cap; the third moves the counter from red to green, so red left
    // over would show.
    const TBitmap source = MakePicture(90, 70, Varied);
    TBitmap map = MakeLoadedMap();
    BuildDistributionMap(source, map, B, G, R);
    const std::vector<std::uint8_t> first = ExpectedMap(source, B, G, R);
    ExpectMapEquals(map, first, "first");
    BuildDistributionMap(source, map, B, G, R);
    ExpectMapEquals(map, first, "same axes again");
    BuildDistributionMap(source, map, R, B, G);
    ExpectMapEquals(map, ExpectedMap(source, R, B, G), "other axes");
}

TEST(BuildDistributionMap, RowOrderOfTheSourceDoesNotMatter)
{
    const TBitmap bottomUp = MakePicture(50, 40, Varied, TRowOrder::BottomUp);
    const TBitmap topDown = MakePicture(50, 40, Varied, TRowOrder::TopDown);
    TBitmap a = MakeLoadedMap();
    TBitmap b = MakeLoadedMap();
    BuildDistributionMap(bottomUp, a, B, G, R);
    BuildDistributionMap(topDown, b, B, G, R);
    // One expected map serves both, as the two sources hold the same pixels and differ only in how
    // the rows are stored.
    const std::vector<std::uint8_t> expected = ExpectedMap(bottomUp, B, G, R);
    ExpectMapEquals(a, expected, "bottom-up");
    ExpectMapEquals(b, expected, "top-down");
}

TEST(BuildDistributionMap, SourceIsNeverChanged)
{
    const TBitmap source = MakePicture(20, 20, Varied);
    // The copy shares the source's pixels, and a write to either one separates them. Still sharing
    // after the count shows that the source was not written to.
    const TBitmap copy = source;
    TBitmap map = MakeLoadedMap();
    BuildDistributionMap(source, map, B, G, R);
    EXPECT_TRUE(source.SharesPixelsWith(copy));
}

TEST(BuildDistributionMap, WriteAfterACopyNeverReachesTheCopy)
{
    const TBitmap source = MakePicture(10, 10, Solid);
    TBitmap map = MakeLoadedMap();
    BuildDistributionMap(source, map, B, G, R);
    // The copy is taken between two counts, so the second must write to pixels of its own. The
    // copy keeps the 10 x 10 = 100 pixels of the first.
    const TBitmap view = map;
    BuildDistributionMap(MakePicture(3, 1, Grey), map, B, G, R);
    EXPECT_EQ(view.ScanLine(20)[3 * 10 + 2], 100);
    // The second picture has greys 0, 7 and 14, all on the diagonal, so column 10 of row 20 must
    // be cleared to 0.
    EXPECT_EQ(map.ScanLine(20)[3 * 10 + 2], 0);
}

TEST(BuildDistributionMap, BeforeAnyLoadBothEmptyIsNoError)
{
    TBitmap source;
    TBitmap map;
    // Neither raster has been created here; the call must do nothing and leave the map without a
    // size.
    EXPECT_NO_THROW(BuildDistributionMap(source, map, B, G, R));
    EXPECT_EQ(map.Width(), 0);
    EXPECT_EQ(map.Height(), 0);
}

TEST(BuildDistributionMap, ZeroRowMapBesideAPictureFailsAtTheFirstPixel)
{
    const TBitmap source = MakePicture(4, 4, Solid);
    TBitmap map;
    // Full width but no rows: the first pixel asks for row 20, which does not exist. The
    // exception's text is compared too, so rewording it breaks this test.
    map.Create(TPixelFormat::pf24bit, kMapSide, 0);
    try {
        BuildDistributionMap(source, map, B, G, R);
        FAIL() << "no exception";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), "スキャンライン のインデックスが範囲を越えました");
    }
    EXPECT_EQ(map.Height(), 0);
}

TEST(BuildDistributionMap, ShortMapKeepsWhatWasClearedAndCountedBeforeTheFailure)
{
    // Rows 0..9 of the source land on map row 5; row 10 wants map row 200.
    const TBitmap source = MakePicture(3, 12, [](int, int y) -> Pixel {
        return {7, static_cast<std::uint8_t>(y < 10 ? 5 : 200), 0};
    });
    TBitmap map = MakeLoadedMap();
    map.SetHeight(100);
    EXPECT_THROW(BuildDistributionMap(source, map, B, G, R), EInvalidGraphicOperation);
    // Ten rows of three pixels, 30 in all, were counted before row 10 failed. Nothing is rolled
    // back: the map keeps the partial count, and the rest of its rows are cleared.
    EXPECT_EQ(map.ScanLine(5)[3 * 7 + 2], 30);
    for (int r = 0; r < 100; ++r)
        for (int i = 0; i < kRowBytes; ++i)
            if (!(r == 5 && i == 3 * 7 + 2)) {
                ASSERT_EQ(map.ScanLine(r)[i], 0) << "row " << r << " byte " << i;
            }
}

// Map sizes are right in every case, so only the pixel format can be the cause of the refusal.
TEST(BuildDistributionMap, RastersOfTheWrongShapeAreNeverOverrun)
{
    struct Case { const char* name; TPixelFormat sourceFormat; TPixelFormat mapFormat; int mapWidth; int mapHeight; };
    const Case cases[] = {
        {"8-bit source", TPixelFormat::pf8bit, TPixelFormat::pf24bit, kMapSide, kMapSide},
        {"32-bit source", TPixelFormat::pf32bit, TPixelFormat::pf24bit, kMapSide, kMapSide},
        {"1-bit map", TPixelFormat::pf24bit, TPixelFormat::pf1bit, kMapSide, kMapSide},
        {"device map", TPixelFormat::pf24bit, TPixelFormat::pfDevice, kMapSide, kMapSide},
    };
    for (const Case& c : cases) {
        TBitmap source;
        source.Create(c.sourceFormat, 5, 5);
        TBitmap map;
        map.Create(c.mapFormat, c.mapWidth, c.mapHeight);
        EXPECT_THROW(BuildDistributionMap(source, map, B, G, R), EInvalidGraphicOperation) << c.name;
    }
}

TEST(BuildDistributionMap, NarrowMapFailsAtTheFirstPixelPastItsRightEdge)
{
    // Blue picks the column: three pixels fit a 255-wide map, the fourth does not.
    const TBitmap source = MakePicture(4, 1, [](int x, int) -> Pixel {
        return {static_cast<std::uint8_t>(x < 3 ? 254 : 255), 9, 0};
    });
    TBitmap map = MakeLoadedMap();
    map.SetWidth(255);
    EXPECT_THROW(BuildDistributionMap(source, map, B, G, R), EInvalidGraphicOperation);
    // The three pixels of blue 254 were counted in the last column before blue 255 failed, so the
    // check works pixel by pixel and not on the whole row beforehand.
    EXPECT_EQ(map.ScanLine(9)[3 * 254 + 2], 3);
}

// The window's axis groups give item indices; an index that names no
// channel is refused where it becomes one.
TEST(SelectedChannel, NamesTheChannelsInOrderAndRefusesAnyOtherIndex)
{
    EXPECT_EQ(SelectedChannel(0), B);
    EXPECT_EQ(SelectedChannel(1), G);
    EXPECT_EQ(SelectedChannel(2), R);
    for (const int index : {-1, 3, 5}) {
        // Caught by hand rather than with EXPECT_THROW so that the message can be compared as
        // well.
        try {
            SelectedChannel(index);
            ADD_FAILURE() << "index " << index << " was taken for a channel";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "Invalid channel index") << "index " << index;
        }
    }
}

}  // namespace

namespace {

TEST(BuildDistributionMap, HandsBackTheExactCountsBehindTheClippedMap)
{
    // 600 pixels in one cell, then one each along a gradient.
    const TBitmap source = MakePicture(30, 21, [](int x, int y) {
        // The first 20 rows put 30 x 20 = 600 pixels in one cell; the last row adds 30 more in
        // other cells, 630 in all.
        return y < 20 ? Pixel{10, 20, 30} : Pixel{static_cast<std::uint8_t>(x), 7, 9};
    });
    for (const std::array<Channel, 3> axes : {std::array{B, G, R}, std::array{R, B, G}}) {
        const auto [x, y, z] = axes;
        TBitmap map = MakeLoadedMap();
        // Starts with axes that neither round uses for both, so the X and Y checks pass only if
        // the call replaced them.
        TExactCounts counts(Channel::Blue, Channel::Blue);
        BuildDistributionMap(source, map, x, y, z, counts);
        ExpectMapEquals(map, ExpectedMap(source, x, y, z), "the map as without the counts");
        EXPECT_EQ(counts.X(), PlaneOf(x));
        EXPECT_EQ(counts.Y(), PlaneOf(y));
        EXPECT_EQ(counts.Pixels(), 630u);
        const Pixel crowded{10, 20, 30};
        // The crowded colour's own values give its cell under either choice of axes: column 10,
        // row 20 in the first round, column 30, row 10 in the second.
        EXPECT_EQ(counts.At(crowded[std::size_t(IndexOf(x))], crowded[std::size_t(IndexOf(y))]), 600u) << "not stopping at 255";
        EXPECT_EQ(counts.Largest(), 600u);
    }
}

TEST(BuildDistributionMap, FailureLeavesTheCountsAsTheyWere)
{
    const TBitmap source = MakePicture(4, 4, Solid);
    TBitmap map;
    map.Create(TPixelFormat::pf24bit, kMapSide, 0);
    TExactCounts counts(Channel::Green, Channel::Red);
    // One pixel and two axes of its own mark the old state; both must survive the exception, so
    // results may reach the caller's counts only once counting has succeeded.
    counts.AddPixels(Solid(0, 0).data(), 1, 3);
    EXPECT_THROW(BuildDistributionMap(source, map, B, G, R, counts), EInvalidGraphicOperation);
    EXPECT_EQ(counts.X(), Plane::Green);
    EXPECT_EQ(counts.Pixels(), 1u);
}

TEST(BuildDistributionMap, EmptySourceGivesEmptyCountsOfTheChosenChannels)
{
    TBitmap source;
    TBitmap map = MakeLoadedMap();
    TExactCounts counts(Channel::Blue, Channel::Blue);
    // The pixel put in beforehand must be gone afterwards: a source without pixels still replaces
    // the counts instead of leaving them alone.
    counts.AddPixels(Solid(0, 0).data(), 1, 3);
    BuildDistributionMap(source, map, R, G, B, counts);
    EXPECT_EQ(counts.X(), Plane::Red);
    EXPECT_EQ(counts.Y(), Plane::Green);
    EXPECT_EQ(counts.Pixels(), 0u);
}

// Other planes: each pixel counted in the cell of its values by the formula.
TEST(BuildDistributionMap, OtherPlanesCountEachPixelInTheCellOfItsValues)
{
    const TBitmap source = MakePicture(40, 30, [](int x, int y) {
        // The product x * y reaches 39 * 29 = 1131 and wraps in the cast, which spreads red over
        // its range.
        return Pixel{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8), static_cast<std::uint8_t>(x * y)};
    });
    for (const MapPlanes planes : {MapPlanes{Plane::Cb, Plane::Cr, ColourMatrix::Bt709},
                                   MapPlanes{Plane::Hue, Plane::Saturation}, MapPlanes{Plane::LabA, Plane::LabB}}) {
        SCOPED_TRACE(PlanesLabel(planes));
        TBitmap map = MakeLoadedMap();
        TExactCounts counts(Channel::Blue, Channel::Blue);
        BuildDistributionMap(source, map, planes, G, counts);
        std::vector<std::uint64_t> expected(std::size_t(kMapSide) * kMapSide, 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::uint8_t* p = source.ScanLine(y) + 3 * x;
                // Both coordinates are worked out from all three channels, unlike the raw channel
                // axes, where one byte is enough.
                const int column = PlaneValue(planes.x, planes.matrix, p[0], p[1], p[2]);
                const int row = PlaneValue(planes.y, planes.matrix, p[0], p[1], p[2]);
                ++expected[std::size_t(row) * kMapSide + std::size_t(column)];
            }
        EXPECT_TRUE(counts.Planes().Same(planes));
        // Mismatches are added up and checked once, so a broken count gives one failure rather
        // than one for each cell.
        int wrong = 0;
        for (int row = 0; row < kMapSide; ++row)
            for (int column = 0; column < kMapSide; ++column) {
                const std::uint64_t want = expected[std::size_t(row) * kMapSide + std::size_t(column)];
                wrong += counts.At(column, row) != want;
                // Green holds the clipped count, the other two nothing.
                const std::uint8_t* cell = map.ScanLine(row) + 3 * column;
                wrong += cell[1] != std::min<std::uint64_t>(want, 255) || cell[0] != 0 || cell[2] != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BuildDistributionMap, OtherPlanesRefuseAMapShortOfCellsBeforeCounting)
{
    const TBitmap source = MakePicture(4, 4, Solid);
    TBitmap map;
    map.Create(TPixelFormat::pf24bit, kMapSide, 100);
    TExactCounts counts(Channel::Green, Channel::Red);
    // A map of 100 rows is refused even though a picture of one colour needs a single cell, and
    // the counts keep their old axes.
    EXPECT_THROW(BuildDistributionMap(source, map, MapPlanes{Plane::Cb, Plane::Cr}, R, counts), EInvalidGraphicOperation);
    EXPECT_EQ(counts.X(), Plane::Green) << "the counts changed";
}

// The window asks a count to stop when it closes: it ends at the next row,
// leaving the counts it was given as they were.
TEST(BuildDistributionMap, AStopAskedForEndsTheCountWithEAbort)
{
    const TBitmap source = MakePicture(4, 4, Solid);
    TBitmap map = MakeLoadedMap();
    TExactCounts counts(Channel::Green, Channel::Red);
    std::stop_source stop;
    // Stopping is asked for before the call, so the outcome does not depend on timing between
    // threads.
    stop.request_stop();
    EXPECT_THROW(BuildDistributionMap(source, map, MapPlanes{Plane::Cb, Plane::Cr}, R, counts, stop.get_token()), EAbort);
    EXPECT_EQ(counts.X(), Plane::Green) << "the counts changed";

    // The temporary stop source lives until the call returns, so the token can still be stopped
    // but is not. The same map and counts are used again after the abort and must hold just the 4
    // x 4 = 16 pixels.
    BuildDistributionMap(source, map, MapPlanes{Plane::Cb, Plane::Cr}, R, counts, std::stop_source().get_token());
    EXPECT_EQ(counts.Pixels(), 16u) << "a stop never asked for";
}

}  // namespace
