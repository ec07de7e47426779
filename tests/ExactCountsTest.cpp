// The exact counts against a plain count of the same pixels, for every
// pair of channels and every way of feeding them.
#include "Noise.h"
#include "analysis/BuildDistributionMap.h"
#include "analysis/CheckedSum.h"
#include "analysis/ExactCounts.h"
#include "analysis/Plane.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using TCells = std::map<std::pair<int, int>, std::uint64_t>;  // (column, row) -> count

// Cells with a count of zero are left out, and an expected map built by counting pixels has none
// either, so comparing the two shows a missing, misplaced or surplus count alike.
TCells CellsOf(const TExactCounts& counts)
{
    TCells cells;
    for (int row = 0; row < kMapSide; ++row)
        for (int column = 0; column < kMapSide; ++column)
            if (const std::uint64_t n = counts.At(column, row))
                cells[{column, row}] = n;
    return cells;
}

}  // namespace

TEST(ExactCounts, PixelsOfThreeAndFourBytesLandOnTheirCellsForEveryChannelPair)
{
    const std::vector<std::uint8_t> bytes = Noise(4 * 1001, 1);
    // 4004 noise bytes make 1334 pixels of three bytes, with two bytes over, or 1001 pixels of
    // four, whose fourth byte must not count.
    for (const int step : {3, 4}) {
        const std::size_t pixels = bytes.size() / std::size_t(step);
        // Pairs of a channel with itself are included; their pixels all lie on the diagonal.
        for (const Channel x : kEveryChannel) {
            for (const Channel y : kEveryChannel) {
                TCells expected;
                for (std::size_t i = 0; i < pixels; ++i)
                    ++expected[{bytes[i * step + IndexOf(x)], bytes[i * step + IndexOf(y)]}];
                TExactCounts counts(x, y);
                // In uneven pieces, so the four-at-a-time loop and its tail both run.
                counts.AddPixels(bytes.data(), 7, step);
                // What remains is 1327 or 994 pixels, neither of them a multiple of four.
                counts.AddPixels(bytes.data() + 7 * step, pixels - 7, step);
                EXPECT_EQ(CellsOf(counts), expected) << step << " bytes a pixel, x " << ChannelName(x) << ", y " << ChannelName(y);
                EXPECT_EQ(counts.Pixels(), pixels);
            }
        }
    }
}

TEST(ExactCounts, IndicesAndWordsGoThroughTheirColourTables)
{
    // Index i has colour (blue i, green 255 - i, red 7); the table is cut
    // short at 200 entries, so indices past it are black.
    std::vector<TPackedBgr> palette;
    for (int i = 0; i < 200; ++i)
        palette.push_back(PackBgr(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7));
    const std::vector<std::uint8_t> row = Noise(333, 2);
    for (const int bits : {1, 2, 4, 8}) {
        // Three pixels short of the full 333 bytes: 2661, 1329, 663 and 330 pixels. Below 8 bits
        // the last byte read is used only in part, and the bits left over must not be counted.
        const std::size_t width = row.size() * 8 / std::size_t(bits) - 3;  // a part byte at the end
        TCells expected;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t perByte = 8 / std::size_t(bits);
            // The first pixel sits in the highest bits. At 2 bits, pixel 1 of a byte is shifted by
            // 8 - 2 - 2 = 4 and masked with 3, which gives bits 5 and 4.
            const unsigned index = (row[x / perByte] >> (8 - bits - bits * (x % perByte))) & ((1u << bits) - 1);
            // Only 8-bit indices can reach past the 200 entries. Those are black and fall on
            // column 0, row 0, while index i within the table falls on column 7, row i.
            const TPackedBgr colour = index < palette.size() ? palette[index] : 0;
            ++expected[{ChannelOf(colour, Channel::Red), ChannelOf(colour, Channel::Blue)}];
        }
        TExactCounts counts(Channel::Red, Channel::Blue);
        // Indices are first counted as indices and reach their cells only when projected, so the
        // palette is needed once and not for each pixel.
        counts.AddIndices(row.data(), width, bits);
        counts.ProjectIndices(palette);
        EXPECT_EQ(CellsOf(counts), expected) << bits << "-bit indices";
    }

    std::vector<TPackedBgr> wordColours(65536);
    for (std::uint32_t v = 0; v < 65536; ++v)
        wordColours[v] = PackBgr(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v * 3));
    TCells expected;
    // A word has its low byte first: its value is row[x] + 256 * row[x + 1]. Red is three times
    // that, cut to eight bits, hence the 3 and 768 here, and green is the high byte. The odd last
    // byte of the 333 belongs to no word.
    for (std::size_t x = 0; x + 1 < row.size(); x += 2)
        ++expected[{static_cast<std::uint8_t>(row[x] * 3 + row[x + 1] * 768), row[x + 1]}];
    TExactCounts counts(Channel::Red, Channel::Green);
    counts.AddWords(row.data(), row.size() / 2);
    counts.ProjectWords(wordColours);
    EXPECT_EQ(CellsOf(counts), expected) << "16-bit values";
}

TEST(ExactCounts, MergedCountsAreTheSumAndTheMapIsTheWindowsMap)
{
    const std::vector<std::uint8_t> bytes = Noise(3 * 5000, 3);
    // Many pixels on one cell too, so the map's 255 stop shows.
    std::vector<std::uint8_t> flat(3 * 600, 9);
    TBitmap picture;
    // Two rows of 3300 pixels. Row 0 is the first 3300 pixels of the noise; row 1 is the other
    // 1700, then 600 flat ones, then the first 1000 of the noise again, which together make 3300.
    picture.Create(TPixelFormat::pf24bit, 6600 / 2, 2);
    std::memcpy(picture.ScanLine(0), bytes.data(), 3 * 3300);
    std::memcpy(picture.ScanLine(1), bytes.data() + 3 * 3300, 3 * 1700);
    std::memcpy(picture.ScanLine(1) + 3 * 1700, flat.data(), flat.size());
    std::memcpy(picture.ScanLine(1) + 3 * 2300, bytes.data(), 3 * 1000);

    // One table for each row, as if two counters had shared the picture; their sum must match a
    // count of the whole.
    TExactCounts first(Channel::Green, Channel::Red), second(Channel::Green, Channel::Red);
    first.AddPixels(picture.ScanLine(0), 3300, 3);
    second.AddPixels(picture.ScanLine(1), 3300, 3);
    first.Merge(second);
    EXPECT_EQ(first.Pixels(), 6600u);
    // Exactly 600 holds only while the noise itself puts nothing on cell (9, 9); another seed
    // could make it 601.
    EXPECT_EQ(first.At(9, 9), 600u);

    for (const Channel z : kEveryChannel) {
        TBitmap expected, map;
        expected.Create(TPixelFormat::pf24bit, 256, 256);
        map.Create(TPixelFormat::pf24bit, 256, 256);
        // A row of 256 pixels is 768 bytes, a multiple of four, so it has no padding and the whole
        // buffer can be compared. An unlit cell that FillMap skipped would keep its 0xAB.
        std::memset(map.Bits(), 0xAB, map.ImageSize());  // every byte is rewritten
        BuildDistributionMap(picture, expected, Channel::Green, Channel::Red, z);
        first.FillMap(map, z);
        EXPECT_EQ(std::memcmp(map.Bits(), expected.Bits(), map.ImageSize()), 0) << "z " << ChannelName(z);
    }
    // The same two channels with the axes swapped: adding them would put counts on mirrored cells.
    EXPECT_THROW(first.Merge(TExactCounts(Channel::Red, Channel::Green)), EInvalidGraphicOperation);
}

TEST(ExactCounts, EveryScaleTakesTheMapsOwnLargestCount)
{
    // Cells (1,0), (2,0), (3,0), (4,0) hold 1, 2, 4 and 1000 pixels.
    std::vector<std::uint8_t> pixels;
    for (const auto& [blue, n] : {std::pair{1, 1}, {2, 2}, {3, 4}, {4, 1000}})
        for (int i = 0; i < n; ++i)
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(blue), 0, 0});
    TExactCounts counts(Channel::Blue, Channel::Green);
    counts.AddPixels(pixels.data(), pixels.size() / 3, 3);
    TExactCounts none(Channel::Blue, Channel::Green);
    struct Case { const char* name; const TExactCounts& counts; CountScale scale; std::vector<std::uint8_t> cells; };
    // Clip cuts 1000 to 255. Peak takes 255 * n / 1000, where 1 and 2 pixels come to 0.26 and 0.51
    // but still show as 1, so a lit cell does not look empty. The Log values fit 255 * ln(1 + n) /
    // ln(1001): for 1, 2 and 4 that is 25.58, 40.55 and 59.40, rounded to 26, 41 and 59. With
    // nothing counted the largest count is 0, and the cells stay 0.
    const Case cases[] = {
        {"clip", counts, CountScale::Clip, {0, 1, 2, 4, 255}},
        {"peak", counts, CountScale::Peak, {0, 1, 1, 1, 255}},
        {"log", counts, CountScale::Log, {0, 26, 41, 59, 255}},
        {"sqrt of nothing", none, CountScale::Sqrt, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TBitmap map;
        map.Create(TPixelFormat::pf24bit, 256, 256);
        c.counts.FillMap(map, Channel::Red, c.scale);
        std::vector<std::uint8_t> cells;
        // The bytes read are 3 * column + 2 in row 0: the red byte of each cell, because the map
        // is filled for red.
        for (int column = 0; column < 5; ++column)
            cells.push_back(map.ScanLine(0)[3 * column + 2]);
        EXPECT_EQ(cells, c.cells) << c.name;
    }
}

TEST(ExactCounts, RefusesBadPlanesAndMapsWithoutEveryCell)
{
    // The first value past the planes and the one before them, so both ends of the range are
    // tried, and once on each axis.
    EXPECT_THROW(TExactCounts(MapPlanes{static_cast<Plane>(kPlanes), Plane::Blue}), EInvalidGraphicOperation);
    EXPECT_THROW(TExactCounts(MapPlanes{Plane::Blue, static_cast<Plane>(-1)}), EInvalidGraphicOperation);
    const TExactCounts counts(Channel::Blue, Channel::Green);
    TBitmap small, eightBit;
    // One column short, so the cells of column 255 would have no place.
    small.Create(TPixelFormat::pf24bit, 255, 256);
    eightBit.Create(TPixelFormat::pf8bit, 256, 256);
    EXPECT_THROW(counts.FillMap(small, Channel::Red), EInvalidGraphicOperation);
    EXPECT_THROW(counts.FillMap(eightBit, Channel::Red), EInvalidGraphicOperation);
}

TEST(ExactCounts, CsvListsLitCellsRowByRowWithTheSummary)
{
    const std::uint8_t pixels[] = {1, 2, 0, 1, 2, 0, 5, 0, 0, 3, 2, 0};  // (1,2) twice, (5,0), (3,2)
    TExactCounts counts(Channel::Blue, Channel::Green);
    counts.AddPixels(pixels, 4, 3);
    std::ostringstream csv;
    counts.WriteCsv(csv);
    // Rows go first: (5, 0) comes before (1, 2) and (3, 2), and cells without a pixel get no line.
    EXPECT_EQ(csv.str(), "blue,green,count\n5,0,1\n1,2,2\n3,2,1\n");
    EXPECT_EQ(counts.LitCells(), 3);
    EXPECT_EQ(counts.SaturatedCells(), 0);
    EXPECT_EQ(counts.Largest(), 2u);
}

// Maps of other planes count each pixel at its plane values, whether it
// comes as a pixel, a palette index or a 16-bit value.
TEST(ExactCounts, PlanesCountEveryWayOfFeedingAtThePixelsPlaneValues)
{
    const std::vector<std::uint8_t> bytes = Noise(4 * 1001, 5);
    // The expected cell comes from PlaneValue for the one colour, so the tables are held to that
    // function however the pixel was fed in. The channels go in as blue, green, red.
    const auto valueOf = [](const MapPlanes& planes, TPackedBgr c) {
        return std::pair<int, int>(PlaneValue(planes.x, planes.matrix, ChannelOf(c, 0), ChannelOf(c, 1), ChannelOf(c, 2)),
                                   PlaneValue(planes.y, planes.matrix, ChannelOf(c, 0), ChannelOf(c, 1), ChannelOf(c, 2)));
    };
    const MapPlanes cases[] = {{Plane::Cb, Plane::Cr, ColourMatrix::Bt709},
                               {Plane::Hue, Plane::Saturation},
                               {Plane::LabA, Plane::Blue},
                               {Plane::Red, Plane::Luma}};
    for (const MapPlanes& planes : cases) {
        const std::string shown = PlanesLabel(planes);
        for (const int step : {3, 4}) {
            const std::size_t pixels = bytes.size() / std::size_t(step);
            TCells expected;
            for (std::size_t i = 0; i < pixels; ++i)
                ++expected[valueOf(planes, PackBgr(bytes[i * step], bytes[i * step + 1], bytes[i * step + 2]))];
            TExactCounts counts(planes);
            counts.AddPixels(bytes.data(), 5, step);
            counts.AddPixels(bytes.data() + 5 * step, pixels - 5, step);
            EXPECT_EQ(CellsOf(counts), expected) << shown << ", " << step << " bytes a pixel";
        }
        std::vector<TPackedBgr> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(PackBgr(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]));
        std::vector<TPackedBgr> wordColours(65536);
        for (std::uint32_t v = 0; v < 65536; ++v)
            wordColours[v] = PackBgr(static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
        // Indices and 16-bit values go into one table here, so projecting one kind must not
        // disturb the other.
        TCells expected;
        for (std::size_t i = 0; i < 1000; ++i) {
            ++expected[valueOf(planes, palette[bytes[i]])];
            // The shift binds tighter than the or, so each value is its first byte with the second
            // byte above it.
            ++expected[valueOf(planes, wordColours[bytes[2 * i] | bytes[2 * i + 1] << 8])];
        }
        TExactCounts counts(planes);
        counts.AddIndices(bytes.data(), 1000, 8);
        counts.ProjectIndices(palette);
        counts.AddWords(bytes.data(), 1000);
        counts.ProjectWords(wordColours);
        EXPECT_EQ(CellsOf(counts), expected) << shown << ", indices and 16-bit values";
    }
}

TEST(ExactCounts, CountsOfOtherPlanesOrMatricesAreNotAdded)
{
    struct Case {
        MapPlanes into, from;
        const char* message;  // "" when they add
    };
    // A matrix matters only where a plane is worked out with it: Hue and Value ignore it, so the
    // fourth pair adds although the matrices differ. The order of the planes counts as well.
    const Case cases[] = {
        {{Plane::Cb, Plane::Cr}, {Plane::Cb, Plane::Cr, ColourMatrix::Bt709}, "counts of cb@bt709,cr@bt709 cannot be added to a map of cb,cr"},
        {{Plane::Cb, Plane::Cr}, {Plane::Cr, Plane::Cb}, "counts of cr,cb cannot be added to a map of cb,cr"},
        {{Plane::Blue, Plane::Green}, {Plane::Hue, Plane::Green}, "counts of hue,green cannot be added to a map of blue,green"},
        {{Plane::Hue, Plane::Value}, {Plane::Hue, Plane::Value, ColourMatrix::Bt709}, ""},
        {{Plane::Luma, Plane::Cr, ColourMatrix::Bt709}, {Plane::Luma, Plane::Cr, ColourMatrix::Bt709}, ""},
    };
    for (const Case& c : cases) {
        for (const bool move : {false, true}) {
            TExactCounts into(c.into), from(c.from);
            const std::uint8_t pixel[] = {10, 20, 30};
            from.AddPixels(pixel, 1, 3);
            const char* how = move ? "MoveInto" : "Merge";
            // The message decides both outcomes. Adding where a refusal was due fails the
            // comparison with "", and a refusal where adding was due fails because the exception's
            // text is compared with "".
            try {
                if (move)
                    from.MoveInto(into);
                else
                    into.Merge(from);
                EXPECT_STREQ("", c.message) << how << ": " << PlanesLabel(c.from) << " into " << PlanesLabel(c.into)
                                            << " was added";
                EXPECT_EQ(into.Pixels(), 1u) << how;
            } catch (const EInvalidGraphicOperation& e) {
                EXPECT_EQ(e.Message(), c.message) << how;
                // Both tables are looked at, since a move that emptied its source before refusing
                // would lose the counts.
                EXPECT_EQ(into.Pixels(), 0u) << how << ": a refused merge changes nothing";
                EXPECT_EQ(from.Pixels(), 1u) << how << ": a refused merge changes nothing";
            }
        }
    }
}

TEST(ExactCounts, CsvHeaderNamesThePlanesAndTheMatrixWhereItCounts)
{
    const std::uint8_t white[] = {255, 255, 255};
    struct Case {
        MapPlanes planes;
        const char* csv;
    };
    // White has no colour: both colour differences sit at 128, hue and saturation are 0, and
    // lightness and luma are full at 255. The matrix is named only beside a plane that uses it, so
    // lab-l stands without one.
    const Case cases[] = {
        {{Plane::Cb, Plane::Cr}, "cb,cr,count\n128,128,1\n"},
        {{Plane::Cb, Plane::Cr, ColourMatrix::Bt709}, "cb@bt709,cr@bt709,count\n128,128,1\n"},
        {{Plane::Hue, Plane::LabL, ColourMatrix::Bt709}, "hue,lab-l,count\n0,255,1\n"},
        {{Plane::Saturation, Plane::Luma, ColourMatrix::Bt709}, "saturation,luma@bt709,count\n0,255,1\n"},
    };
    for (const Case& c : cases) {
        TExactCounts counts(c.planes);
        counts.AddPixels(white, 1, 3);
        std::ostringstream csv;
        counts.WriteCsv(csv);
        EXPECT_EQ(csv.str(), c.csv);
    }
}

TEST(ExactCounts, EveryWayOfAddingRefusesToPass64BitsAndChangesNothing)
{
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint8_t pixel[] = {10, 20, 30};
    TExactCounts one(Channel::Blue, Channel::Green);
    one.AddPixels(pixel, 1, 3);
    // The limit is on the table's total and not on a single cell, so adding to an empty cell is
    // refused just as adding to the full one is. Each entry adds exactly one pixel.
    const struct {
        const char* what;
        std::function<void(TExactCounts&)> add;
    } cases[] = {
        {"AddPixels", [&](TExactCounts& c) { c.AddPixels(pixel, 1, 3); }},
        {"AddIndices", [&](TExactCounts& c) { c.AddIndices(pixel, 1, 8); }},
        {"AddIndexCount", [](TExactCounts& c) { c.AddIndexCount(3, 1); }},
        {"AddWords", [&](TExactCounts& c) { c.AddWords(pixel, 1); }},
        {"AddCell to another cell", [](TExactCounts& c) { c.AddCell(0, 0, 1); }},
        {"AddCell to the full cell", [](TExactCounts& c) { c.AddCell(5, 6, 1); }},
        {"Merge", [&](TExactCounts& c) { c.Merge(one); }},
        {"MoveInto", [&](TExactCounts& c) {
             // The move empties its source, and add runs twice, so each run moves a fresh copy.
             TExactCounts moved = one;
             moved.MoveInto(c);
         }},
    };
    for (const auto& c : cases) {
        TExactCounts counts(Channel::Blue, Channel::Green);
        // All but one of the 2^64 - 1 pixels sit in one cell, which leaves room for a single
        // pixel.
        counts.AddCell(5, 6, kMost - 1);
        c.add(counts);  // the last pixel there is room for
        // Indices and words are invisible to CellsOf until projected. An empty colour table makes
        // them black, so they land on (0, 0), and one that was refused but counted after all would
        // show there in the second reading.
        counts.ProjectIndices({});
        counts.ProjectWords({});
        ASSERT_EQ(counts.Pixels(), kMost) << c.what;
        const TCells before = CellsOf(counts);
        EXPECT_THROW(c.add(counts), ECountsOverflow) << c.what;
        counts.ProjectIndices({});
        counts.ProjectWords({});
        EXPECT_EQ(CellsOf(counts), before) << c.what << ": a refused sum changes nothing";
    }
    // Nor is anything taken from the table that would have moved.
    TExactCounts full(Channel::Blue, Channel::Green);
    full.AddCell(5, 6, kMost);
    TExactCounts moved = one;
    EXPECT_THROW(moved.MoveInto(full), ECountsOverflow);
    EXPECT_EQ(CellsOf(moved), CellsOf(one));
}

TEST(ExactCounts, CellsOffTheMapAreRefused)
{
    TExactCounts counts(Channel::Blue, Channel::Green);
    // The last valid column and row are 255; this takes one step past each end, on each axis.
    for (const auto& [column, row] : {std::pair{256, 0}, {0, 256}, {-1, 0}, {0, -1}})
        EXPECT_THROW(counts.AddCell(column, row, 1), EInvalidGraphicOperation) << column << "," << row;
    EXPECT_EQ(counts.Pixels(), 0u);
}

// Merging adds whole 64-bit counters, of cells, palette indices and 16-bit
// values alike: counts past 2^32 stay exact.
TEST(ExactCounts, MergesKeepCountsPast32BitsExact)
{
    constexpr std::uint64_t kPast32 = (std::uint64_t{1} << 32) + 5;  // 5 if cut to 32 bits
    constexpr std::uint64_t kDoubled = std::uint64_t{1} << 33;
    const std::uint8_t pixel[] = {10, 20, 30};
    const std::uint8_t word[] = {0x34, 0x12};
    TExactCounts from(Channel::Blue, Channel::Green);
    from.AddPixels(pixel, 1, 3);
    from.AddWords(word, 1);
    // A pixel and a word, doubled 33 times over by merging a copy.
    for (int i = 0; i < 33; ++i) {
        // Each round adds the table to itself, giving 1, 2, 4 and so on, so 33 rounds turn one
        // pixel into 2^33. The copy keeps the source still while the table changes.
        const TExactCounts copy = from;
        from.Merge(copy);
    }
    from.AddCell(1, 2, kPast32);
    from.AddIndexCount(7, kPast32);
    TExactCounts into(Channel::Blue, Channel::Green);
    into.AddCell(1, 2, kPast32);
    into.Merge(from);
    std::vector<TPackedBgr> wordColours(65536);
    wordColours[0x1234] = PackBgr(50, 60, 70);
    // Eight entries are just enough for index 7. Its colour, blue 200 and green 100, puts the
    // count on (200, 100).
    into.ProjectIndices(std::vector<TPackedBgr>(8, PackBgr(200, 100, 0)));
    into.ProjectWords(wordColours);

    const TCells expected{{{1, 2}, 2 * kPast32}, {{200, 100}, kPast32}, {{10, 20}, kDoubled}, {{50, 60}, kDoubled}};
    EXPECT_EQ(CellsOf(into), expected);
    // kPast32 came in three times, by a cell in each table and by one index; the pixel and the
    // word give kDoubled each.
    EXPECT_EQ(into.Pixels(), 3 * kPast32 + 2 * kDoubled);
}

// With a small spill limit the 32-bit cells move into the 64-bit ones many
// times over, inside one call and between calls; every way of adding, with
// pixels still waiting in the 32-bit cells, counts each pixel once.
TEST(ExactCounts, CountsStayExactAcrossManySpills)
{
    const std::vector<std::uint8_t> bytes = Noise(4 * 400, 21);
    std::vector<TPackedBgr> palette;
    for (std::size_t i = 0; i < 256; ++i)
        palette.push_back(PackBgr(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]));
    std::vector<TPackedBgr> wordColours(65536);
    for (std::uint32_t v = 0; v < 65536; ++v)
        wordColours[v] = PackBgr(static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
    // One pair is read straight from the pixel bytes, the other has a plane that must be worked
    // out.
    const MapPlanes planesCases[] = {{Plane::Red, Plane::Blue}, {Plane::Hue, Plane::Green}};
    for (const std::uint32_t limit : {1u, 3u, 64u}) {
        for (const MapPlanes& planes : planesCases) {
            // Both expected and counts run on through all the steps below without a reset, so a
            // count lost in one step is still missing after the later ones.
            TCells expected;
            const auto count = [&](TPackedBgr c, std::uint64_t n = 1) {
                const auto value = [&](Plane plane) {
                    return PlaneValue(plane, planes.matrix, ChannelOf(c, Channel::Blue), ChannelOf(c, Channel::Green),
                                      ChannelOf(c, Channel::Red));
                };
                expected[{value(planes.x), value(planes.y)}] += n;
            };
            // `n` pixels `step` bytes apart from the start of the noise, counted here and there.
            TExactCounts counts(planes, limit);
            // Adds to the table and to expected together, each time from the start of the noise.
            // The longest run, 399 pixels of four bytes, needs 1596 of its 1600 bytes.
            const auto addPixels = [&](TExactCounts& into, std::size_t n, int step) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t* p = &bytes[i * std::size_t(step)];
                    count(PackBgr(p[0], p[1], p[2]));
                }
                into.AddPixels(bytes.data(), n, step);
            };
            const struct {
                const char* what;
                std::function<void()> add;
            } steps[] = {
                {"pixels of 3 bytes", [&] { addPixels(counts, 5, 3); addPixels(counts, 200, 3); }},
                {"pixels of 4 bytes", [&] { addPixels(counts, 399, 4); }},
                {"palette indices", [&] {
                     // Pixels go in first, so that some may still wait in the 32-bit cells when
                     // the indices arrive.
                     addPixels(counts, 70, 3);
                     for (std::size_t i = 0; i < 300; ++i)
                         count(palette[bytes[i]]);
                     counts.AddIndices(bytes.data(), 300, 8);
                     counts.ProjectIndices(palette);
                 }},
                {"pixels of one index", [&] {
                     addPixels(counts, 33, 4);
                     // A single call with 1000 pixels, far past each of the spill limits.
                     count(palette[9], 1000);
                     counts.AddIndexCount(9, 1000);
                     counts.ProjectIndices(palette);
                 }},
                {"16-bit values", [&] {
                     addPixels(counts, 101, 3);
                     for (std::size_t i = 0; i < 250; ++i)
                         count(wordColours[bytes[2 * i] | bytes[2 * i + 1] << 8]);
                     counts.AddWords(bytes.data(), 250);
                     counts.ProjectWords(wordColours);
                 }},
                {"cells", [&] {
                     addPixels(counts, 65, 3);
                     expected[{7, 9}] += 12345;
                     counts.AddCell(7, 9, 12345);
                 }},
                {"merges", [&] {
                     // Both tables have the small limit, so either side may come to the merge with
                     // pixels not yet spilled.
                     TExactCounts other(planes, limit);
                     addPixels(other, 130, 3);
                     addPixels(counts, 66, 4);
                     counts.Merge(other);
                 }},
            };
            for (const auto& step : steps) {
                step.add();
                ASSERT_EQ(CellsOf(counts), expected) << "after " << step.what << ", spilling every " << limit << " pixels, "
                                                     << PlanesLabel(planes);
            }
        }
    }
}

// A table reused input after input. Whatever filled it, and wherever its
// counting stopped (values not yet projected, as a picture that failed
// leaves them; pixels not yet spilled; a few cells or cells everywhere),
// MoveInto hands a sum what Merge would add, Clear leaves nothing behind,
// and the table then counts as a new one does.
TEST(ExactCounts, ClearedOrMovedTablesHoldNothingAndMoveWhatMergeAdds)
{
    const std::vector<std::uint8_t> bytes = Noise(3 * 20000, 41);
    std::vector<std::uint8_t> fewColours;  // 20,000 pixels in five cells
    // i % 5 * 40 gives blue 0, 40, 80, 120 or 160, so each of the five cells gets 4000 pixels.
    for (std::size_t i = 0; i < 20000; ++i)
        fewColours.insert(fewColours.end(), {std::uint8_t(i % 5 * 40), 7, 9});
    std::vector<TPackedBgr> palette;
    for (std::size_t i = 0; i < 256; ++i)
        palette.push_back(PackBgr(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]));
    std::vector<TPackedBgr> wordColours(65536);
    for (std::uint32_t v = 0; v < 65536; ++v)
        wordColours[v] = PackBgr(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 3);
    const MapPlanes channels{Plane::Blue, Plane::Green}, hueGreen{Plane::Hue, Plane::Green};
    const std::uint32_t kNear = TExactCounts::kNearLimit;
    const struct {
        const char* what;
        MapPlanes planes;
        // The spill limit for this table; 7 makes 50 pixels spill several times over.
        std::uint32_t nearLimit;
        std::function<void(TExactCounts&)> fill;
    } fills[] = {
        {"a few pixels", channels, kNear, [&](TExactCounts& t) { t.AddPixels(bytes.data(), 50, 3); }},
        {"a few pixels, spilled", channels, 7, [&](TExactCounts& t) { t.AddPixels(bytes.data(), 50, 4); }},
        {"pixels in more cells than are noted", channels, kNear,
         [&](TExactCounts& t) { t.AddPixels(bytes.data(), 20000, 3); }},
        {"many pixels in a few cells", channels, kNear,
         [&](TExactCounts& t) { t.AddPixels(fewColours.data(), 20000, 3); }},
        {"pixels in other planes", hueGreen, kNear, [&](TExactCounts& t) { t.AddPixels(bytes.data(), 19000, 3); }},
        {"palette indices not yet projected", channels, kNear, [&](TExactCounts& t) {
             t.AddPixels(bytes.data(), 10, 3);
             t.AddIndices(bytes.data(), 300, 8);
         }},
        {"16-bit values not yet projected", channels, kNear, [&](TExactCounts& t) { t.AddWords(bytes.data(), 300); }},
        {"indices and values projected", channels, kNear, [&](TExactCounts& t) {
             t.AddIndices(bytes.data(), 300, 8);
             t.ProjectIndices(palette);
             t.AddWords(bytes.data(), 300);
             t.ProjectWords(wordColours);
         }},
        {"every cell read back", channels, kNear, [&](TExactCounts& t) {
             // With every cell lit, emptying the table cannot rely on a short list of the cells in
             // use.
             for (int row = 0; row < kMapSide; ++row)
                 for (int column = 0; column < kMapSide; ++column)
                     t.AddCell(column, row, 3);
         }},
        {"a merge", channels, 3, [&](TExactCounts& t) {
             TExactCounts other(channels);
             other.AddPixels(bytes.data(), 40, 3);
             t.AddPixels(bytes.data() + 300, 20, 3);
             t.Merge(other);
         }},
    };
    for (const auto& f : fills) {
        for (const bool move : {false, true}) {
            const std::string what = std::string(f.what) + (move ? ", moved" : ", cleared");
            TExactCounts table(f.planes, f.nearLimit);
            f.fill(table);
            // A sum holding counts of its own, and what Merge makes of the two.
            TExactCounts sum(f.planes);
            sum.AddPixels(bytes.data() + 600, 30, 3);
            // This starts as the same sum, then takes by Merge what sum takes by MoveInto. After
            // Clear neither is touched, and the recount below is what tests the table.
            TExactCounts expected = sum;
            if (move) {
                // From a copy: merging moves the table's 32-bit cells into its 64-bit ones.
                expected.Merge(TExactCounts(table));
                table.MoveInto(sum);
            } else {
                table.Clear();
            }
            // Indices and words still waiting have to move too, and only a projection makes them
            // visible. Both sums get the same colour tables, so any that were lost show as a
            // difference.
            for (TExactCounts* c : {&sum, &expected}) {
                c->ProjectIndices(palette);
                c->ProjectWords(wordColours);
            }
            EXPECT_EQ(CellsOf(sum), CellsOf(expected)) << what;
            EXPECT_EQ(sum.Pixels(), expected.Pixels()) << what;

            // Counted again over the same pixels, as a new table counts them.
            TExactCounts fresh(f.planes, f.nearLimit);
            // Projecting here also brings out indices or words left over from before the move or
            // Clear: they would appear as extra counts that a new table does not have.
            for (TExactCounts* c : {&table, &fresh}) {
                c->AddPixels(bytes.data(), 70, 3);
                c->AddIndices(bytes.data(), 20, 8);
                c->ProjectIndices(palette);
                c->ProjectWords(wordColours);
            }
            EXPECT_EQ(CellsOf(table), CellsOf(fresh)) << what;
            // 70 pixels and 20 indices, written as a number so the total is checked apart from the
            // new table's.
            EXPECT_EQ(table.Pixels(), 90u) << what;
        }
    }
}
