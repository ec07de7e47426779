// The batch tool's --region and --mask-cells: a region's map against the map
// of a picture that is only that region, and a masked picture against each
// pixel's cell worked out one at a time.

#include "tools/chromaxis-map/MapTool.h"

#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "PngBuilder.h"
#include "TempDir.h"

#include "analysis/Plane.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// Named, so that files compiled together never share these helpers.
namespace map_tool_region_test {

using Pixel = std::array<std::uint8_t, 3>;  // blue, green, red

// Every pixel different in one channel or another, with crowded runs.
Pixel PixelAt(int x, int y)
{
    // Since 7 and 11 share no factor with 256, blue alone tells the columns apart and green the
    // rows, even after wrapping: column 59 gives 413 - 256 = 157. Red reaches at most 96 + 150 =
    // 246, so it never overflows. Pixel (13, 5) is {91, 55, 65}.
    return {static_cast<std::uint8_t>(x * 7 % 256), static_cast<std::uint8_t>(y * 11 % 256),
            static_cast<std::uint8_t>((x * y) % 97 + (x < 10 ? 150 : 0))};
}

// Cuts a window out of the pattern: pixel (0, 0) of Picture(13, 5, 20, 30) is PixelAt(13, 5). That
// makes it the expected crop for a region with the same four numbers.
TBitmap Picture(int left, int top, int width, int height)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = PixelAt(left + x, top + y);
            std::copy(p.begin(), p.end(), picture.ScanLine(y) + 3 * x);
        }
    return picture;
}

// Keeps one 60 x 40 picture at `in` for the tests to read, and a path `out` that does not exist
// until a run writes it.
class MapToolRegionTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBmpFile(Picture(0, 0, 60, 40), in); }

    int Run(const std::vector<std::string>& args)
    {
        err_.str({});
        // This stream hides the member path of the same name. What the tool prints on standard
        // output is dropped; the tests here look at the status, standard error and the files.
        std::ostringstream out;
        return RunMapTool(args, {out, err_, false});
    }

    // Must be declared before the two paths, as members are initialised in this order and both are
    // built from it.
    TTempDir dir;
    std::string in = dir / "in.bmp";
    std::string out = dir / "out.bmp";
    std::ostringstream err_;
};

TEST_F(MapToolRegionTest, RegionAndMaskOptionsAreCheckedAsUsage)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Widths and heights start at 1, and cell coordinates end at 255. The last two cases are well
    // formed and fail only against the 60 x 40 picture: 50 + 11 = 61 passes its width, and row 40
    // is one below its last row, 39.
    const Case cases[] = {
        {{"--region", "1,2,3", in, out}, "--region wants X,Y,W,H"},
        {{"--region", "1,2,0,3", in, out}, "--region wants X,Y,W,H"},
        {{"--region", "-1,2,3,3", in, out}, "--region wants X,Y,W,H"},
        {{"--region", "0,0,5,5", "--convert", in, out}, "--region takes one INPUT and OUTPUT"},
        {{"--region", "0,0,5,5", "--out-dir", dir / "maps", in}, "--region takes one INPUT and OUTPUT"},
        {{"--region", "0,0,5,5", "--sum", out, in}, "--region takes one INPUT and OUTPUT"},
        {{"--region", "0,0,5,5", "--alpha", "skip", in, out}, "--alpha skip cannot go with it"},
        {{"--mask-cells", "0,0,255,256", "--convert", in, out}, "--mask-cells wants X0,Y0,X1,Y1"},
        {{"--mask-cells", "0,0,1,1", in, out}, "--mask-cells goes with --convert"},
        {{"--mask-cells", "0,0,1,1", "--z", "red", "--convert", in, out}, "--mask-cells takes no other option"},
        {{"--mask-cells", "0,0,1,1", "--scale", "log", "--convert", in, out}, "--mask-cells takes no other option"},
        {{"--x", "red", "--convert", in, out}, "--convert takes no other option"},
        {{"--matrix", "bt709", "--convert", in, out}, "--convert takes no other option"},
        // Known once the picture is read: its size.
        {{"--region", "50,0,11,40", in, out}, "--region 50,0,11,40 is not within"},
        {{"--region", "0,40,1,1", in, out}, "a picture of 60 x 40 pixels"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        EXPECT_EQ(Run(c.args), 2) << joined << "\nstderr: " << err_.str();
        const std::string err = err_.str();
        EXPECT_NE(err.find(c.says), std::string::npos) << joined << "\nwanted '" << c.says << "' in: " << err;
        // The hint at the end marks a usage error, and is expected even for the regions refused
        // after the picture was read.
        EXPECT_TRUE(err.ends_with("\nTry 'chromaxis-map --help'.\n")) << joined << ": " << err;
        // None of these runs may succeed, so the file must still be missing after each one.
        EXPECT_FALSE(fs::exists(out)) << joined;
    }
}

TEST_F(MapToolRegionTest, RegionsMapIsTheMapOfAPictureOfOnlyThosePixels)
{
    struct Case {
        std::vector<std::string> region;
        int left, top, width, height;
        std::vector<std::string> axes;
    };
    // The regions include the whole picture and its last pixel, where 59 + 1 and 39 + 1 just reach
    // the edges. The option is also given in its form with an equals sign.
    const Case cases[] = {
        {{"--region", "0,0,60,40"}, 0, 0, 60, 40, {}},
        {{"--region", "13,5,20,30"}, 13, 5, 20, 30, {}},
        {{"--region=59,39,1,1"}, 59, 39, 1, 1, {"--x", "red", "--y", "hue", "--z", "green", "--scale", "log"}},
        {{"--region", "3,0,9,40"}, 3, 0, 9, 40, {"--x", "cb", "--y", "cr", "--matrix", "bt709", "--scale", "peak"}},
    };
    const std::string part = dir / "part.bmp";
    const std::string expected = dir / "expected.bmp";
    for (const Case& c : cases) {
        WriteBmpFile(Picture(c.left, c.top, c.width, c.height), part);
        // Both runs get the same axis options, so the region is the only difference between them.
        std::vector<std::string> args = c.axes;
        args.insert(args.end(), {part, expected});
        ASSERT_EQ(Run(args), 0) << err_.str();
        args = c.axes;
        args.insert(args.end(), c.region.begin(), c.region.end());
        args.insert(args.end(), {in, out});
        ASSERT_EQ(Run(args), 0) << c.region.back() << ": " << err_.str();
        EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(expected)) << c.region.back();
    }
}

// A PNG whose eXIf chunk, after its pixels, turns it a quarter clockwise:
// the region is of the picture as shown, 40 x 60.
TEST_F(MapToolRegionTest, RegionIsOfThePictureAsItsOrientationShowsIt)
{
    PngPicture png;
    png.width = 60, png.height = 40;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // The PNG samples are red, green, blue, so the blue-first pixel is put in backwards.
            const Pixel p = PixelAt(x, y);
            png.samples.insert(png.samples.end(), {p[2], p[1], p[0]});
        }
    std::vector<std::uint8_t> file = BuildPng(png);
    const std::vector<std::uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> chunk = png_builder::ChunkBytes("eXIf", exif);
    // A PNG ends with an empty IEND chunk of 12 bytes: length, type and checksum of 4 each.
    // Inserting there makes the turn known only after the image data has gone by.
    file.insert(file.end() - 12, chunk.begin(), chunk.end());  // before IEND
    const std::string turned = dir / "turned.png";
    WriteWholeFile(turned, file);

    // Shown at (x, y): the stored pixel of column y, row 39 - x.
    TBitmap part;
    part.Create(TPixelFormat::pf24bit, 20, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) {
            // Region pixel (0, 0) is shown at (5, 10), which is stored at column 10, row 39 - 5 =
            // 34. Over the 20 x 30 region this reaches columns 10 to 39 and rows 15 to 34, all
            // inside the stored picture.
            const Pixel p = PixelAt(10 + y, 39 - (5 + x));
            std::copy(p.begin(), p.end(), part.ScanLine(y) + 3 * x);
        }
    const std::string expected = dir / "expected.bmp";
    WriteBmpFile(part, expected);
    // The expected map comes from an upright picture without a region, so neither feature under
    // test has a part in it.
    ASSERT_EQ(Run({expected, dir / "expected-map.bmp"}), 0) << err_.str();
    ASSERT_EQ(Run({"--region", "5,10,20,30", turned, out}), 0) << err_.str();
    EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(dir / "expected-map.bmp"));

    // The stored picture is 60 wide and would hold 41 columns, so this fails only if the region is
    // checked against the turned size.
    EXPECT_EQ(Run({"--region", "0,0,41,1", turned, dir / "wide.bmp"}), 2) << "40 pixels wide as shown";
    EXPECT_NE(err_.str().find("a picture of 40 x 60 pixels"), std::string::npos) << err_.str();
}

// The cell of each pixel worked out one pixel at a time, by the formulas.
TEST_F(MapToolRegionTest, MaskedPictureDimsEveryPixelOutsideTheCellsToAQuarter)
{
    struct Case {
        std::vector<std::string> args;
        MapPlanes planes;
        int x0, y0, x1, y1;
    };
    // The second case gives the corners in reverse and must select the same cells as the first.
    // The third keeps a single column, red equal to 70, over the full range of blue. An empty
    // MapPlanes stands for the planes the tool uses when none are named.
    const Case cases[] = {
        {{"--mask-cells", "0,0,100,120"}, {}, 0, 0, 100, 120},
        {{"--mask-cells", "100,120,0,0"}, {}, 0, 0, 100, 120},
        {{"--mask-cells", "70,0,70,255", "--x", "red", "--y", "blue"}, {Plane::Red, Plane::Blue, ColourMatrix::Bt601},
         70, 0, 70, 255},
        {{"--x", "cb", "--y", "cr", "--matrix", "bt709", "--mask-cells", "100,100,140,160"},
         {Plane::Cb, Plane::Cr, ColourMatrix::Bt709}, 100, 100, 140, 160},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--convert", in, out});
        ASSERT_EQ(Run(args), 0) << err_.str();
        TBitmap masked;
        ReadBmpFile(out, masked);
        // The size is checked before the loops, which read 60 x 40 pixels without looking at the
        // bounds.
        ASSERT_EQ(masked.Width(), 60);
        ASSERT_EQ(masked.Height(), 40);
        std::uint64_t inside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const Pixel p = PixelAt(x, y);
                const int column = PlaneValue(c.planes.x, c.planes.matrix, p[0], p[1], p[2]);
                const int row = PlaneValue(c.planes.y, c.planes.matrix, p[0], p[1], p[2]);
                // Both corners belong to the mask. Inside this loop the name hides the fixture's
                // path `in`, which the run above has already used.
                const bool in = column >= c.x0 && column <= c.x1 && row >= c.y0 && row <= c.y1;
                inside += in;
                // The quarter is a whole-number division that rounds down. In the first case pixel
                // (15, 5) is {105, 55, 75}; its blue is past 100, so it becomes {26, 13, 18}.
                const Pixel expected = in ? p : Pixel{std::uint8_t(p[0] / 4), std::uint8_t(p[1] / 4), std::uint8_t(p[2] / 4)};
                const std::uint8_t* got = masked.ScanLine(y) + 3 * x;
                ASSERT_EQ((Pixel{got[0], got[1], got[2]}), expected) << c.args[1] << " at " << x << ", " << y;
            }
        // At least one pixel must fall on each side of the mask, or the loop would have tested
        // only the kept or only the dimmed ones.
        EXPECT_GT(inside, 0u) << c.args[1];
        EXPECT_LT(inside, 2400u) << c.args[1];
        // The tool's own count must agree with the one made here, and must be the only text on
        // standard error.
        EXPECT_EQ(err_.str(), "pixels in the cells: " + std::to_string(inside) + " of 2400\n");
    }
}

}  // namespace map_tool_region_test
