#include "tools/chromaxis-map/CellCounts.h"
#include "tools/chromaxis-map/MapTool.h"

#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "TempDir.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/PrepareDistributionMap.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class MapToolTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteWholeFile(Path(name), bytes);
        return Path(name);
    }

    int Run(const std::vector<std::string>& args)
    {
        out_.str({});
        err_.str({});
        return RunMapTool(args, {out_, err_, false});
    }

    TTempDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// A 4 x 3 8-bit palette picture whose entries 1 and 2 share one colour.
std::vector<std::uint8_t> PalettePicture()
{
    BmpBuilder b;
    b.biWidth = 4;
    b.biHeight = 3;
    b.biBitCount = 8;
    b.colourTable = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{10, 200, 30, 0}, TRGBQuad{10, 200, 30, 0}, TRGBQuad{255, 1, 2, 0}};
    b.biClrUsed = 4;
    b.pixels = {0, 1, 2, 3, 3, 3, 3, 3, 1, 1, 0, 0};
    return b.Build();
}

// A 24-bit picture of 40 x 10 in which one colour fills 300 pixels.
TBitmap CrowdedPicture()
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, 40, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            const bool crowd = y * 40 + x < 300;
            p[0] = crowd ? 7 : static_cast<std::uint8_t>(x);
            p[1] = crowd ? 9 : static_cast<std::uint8_t>(y * 20);
            p[2] = static_cast<std::uint8_t>(x * 5);
        }
    return picture;
}

// What Load, Analyse and Save give in the window, from the library calls it uses.
std::vector<std::uint8_t> WindowMap(const std::string& input, int x, int y, int z)
{
    TBitmap source;
    ReadBmpFile(input, source);
    ConvertTo24Bit(source);
    TBitmap map;
    PrepareDistributionMap(map);
    BuildDistributionMap(source, map, x, y, z);
    return EncodeBmp(map);
}

TEST_F(MapToolTest, ArgumentsAreCheckedBeforeAnythingIsRead)
{
    const std::string in = WriteFile("in.bmp", PalettePicture());
    const std::string out = Path("out.bmp");
    struct Case { std::vector<std::string> args; int status; const char* says; };
    const Case cases[] = {
        {{}, 2, "expected INPUT.bmp and OUTPUT.bmp"},
        {{in}, 2, "expected INPUT.bmp and OUTPUT.bmp"},
        {{in, out, "third"}, 2, "expected INPUT.bmp and OUTPUT.bmp"},
        {{"--x", "purple", in, out}, 2, "--x wants blue, green or red"},
        {{"--z", "3", in, out}, 2, "--z wants blue, green or red"},
        {{"--y"}, 2, "--y needs a value"},
        {{"--counts=", in, out}, 2, "--counts needs a value"},
        {{"--frobnicate", in, out}, 2, "unknown option --frobnicate"},
        {{"--convert", "--x", "red", in, out}, 2, "--convert takes no other option"},
        {{"--convert", in}, 2, "--convert needs INPUT.bmp and OUTPUT.bmp"},
        {{"--out-dir", Path("")}, 2, "--out-dir needs at least one INPUT.bmp"},
        {{"--out-dir", Path(""), "--counts", Path("c.csv"), in}, 2, "--counts takes a single INPUT"},
        {{"--help"}, 0, ""},
        {{"--x", "green", "--y=red", "--z", "0", in, out}, 0, ""},
        {{"--x=2", "--", in, out}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        EXPECT_EQ(Run(c.args), c.status) << joined << "\nstderr: " << err_.str();
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << joined << "\nwanted '" << c.says << "' in: " << err_.str();
        if (c.status == 2) {
            EXPECT_NE(err_.str().find("usage: chromaxis-map"), std::string::npos) << joined;
        }
    }
    Run({"--help"});
    EXPECT_NE(out_.str().find("usage: chromaxis-map"), std::string::npos);
}

TEST_F(MapToolTest, MapAndConvertGiveTheWindowsBytes)
{
    const std::string palette = WriteFile("palette.bmp", PalettePicture());
    const std::string crowded = Path("crowded.bmp");
    WriteBmpFile(CrowdedPicture(), crowded);

    struct Case { std::string input; std::vector<std::string> axes; int x, y, z; };
    const Case cases[] = {
        {palette, {}, 0, 1, 2},
        {palette, {"--x", "red", "--y", "blue", "--z", "green"}, 2, 0, 1},
        {crowded, {}, 0, 1, 2},
        {crowded, {"--x=1", "--y=2", "--z=0"}, 1, 2, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.axes;
        args.push_back(c.input);
        args.push_back(Path("map.bmp"));
        ASSERT_EQ(Run(args), 0) << err_.str();
        const std::vector<std::uint8_t> map = ReadWholeFile(Path("map.bmp"));
        EXPECT_EQ(map.size(), 196662u);
        EXPECT_EQ(map, WindowMap(c.input, c.x, c.y, c.z)) << c.input;
    }

    for (const std::string& input : {palette, crowded}) {
        ASSERT_EQ(Run({"--convert", input, Path("converted.bmp")}), 0) << err_.str();
        TBitmap loaded;
        ReadBmpFile(input, loaded);
        ConvertTo24Bit(loaded);
        EXPECT_EQ(ReadWholeFile(Path("converted.bmp")), EncodeBmp(loaded)) << input;
    }
}

TEST_F(MapToolTest, CountsAreExactBeyond255)
{
    const TBitmap picture = CrowdedPicture();
    const std::string input = Path("crowded.bmp");
    WriteBmpFile(picture, input);
    ASSERT_EQ(Run({"--counts", Path("counts.csv"), input, Path("map.bmp")}), 0) << err_.str();

    // Counted here independently, cell by cell.
    std::map<std::pair<int, int>, int> expected;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            ++expected[{p[1], p[0]}];  // (row, column): the CSV goes row by row
        }
    std::ostringstream csv;
    csv << "x,y,count\n";
    for (const auto& [cell, n] : expected)
        csv << cell.second << ',' << cell.first << ',' << n << '\n';
    const std::vector<std::uint8_t> written = ReadWholeFile(Path("counts.csv"));
    EXPECT_EQ(std::string(written.begin(), written.end()), csv.str());

    EXPECT_NE(err_.str().find("pixels counted: 400\n"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("cells lit: " + std::to_string(expected.size()) + "\n"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("cells at 255 or more: 1\n"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("largest count: 300\n"), std::string::npos) << err_.str();

    // The map itself still stops at 255.
    const std::vector<std::uint8_t> map = ReadWholeFile(Path("map.bmp"));
    EXPECT_EQ(map[54 + (255 - 9) * 768 + 3 * 7 + 2], 255);
}

TEST_F(MapToolTest, BatchReportsUnreadableFilesAndGoesOn)
{
    const std::string good = WriteFile("good.bmp", PalettePicture());
    const std::string broken = WriteFile("broken.bmp", {'B', 'M', 1, 2, 3});
    const std::string missing = Path("missing.bmp");
    fs::create_directories(Path("maps"));
    ASSERT_EQ(Run({"--out-dir", Path("maps"), broken, good, missing}), 1);
    EXPECT_EQ(ReadWholeFile(Path("maps/good.map.bmp")), WindowMap(good, 0, 1, 2));
    EXPECT_FALSE(fs::exists(Path("maps/broken.map.bmp")));
    EXPECT_NE(err_.str().find("chromaxis-map: " + broken + ": "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("chromaxis-map: " + missing + ": "), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find(good), std::string::npos) << err_.str();

    EXPECT_EQ(Run({"--out-dir", Path("maps"), good}), 0) << err_.str();
    EXPECT_EQ(Run({"--out-dir", Path("nowhere"), good}), 1);
    EXPECT_NE(err_.str().find("not a folder"), std::string::npos) << err_.str();
}

TEST_F(MapToolTest, UnwritableOutputIsReportedWithTheWritersMessage)
{
    const std::string good = WriteFile("good.bmp", PalettePicture());
    const std::string target = Path("no/such/folder/map.bmp");
    EXPECT_EQ(Run({good, target}), 1);
    EXPECT_NE(err_.str().find("ファイル " + target + " を作成できません"), std::string::npos) << err_.str();
}

TEST_F(MapToolTest, CountsThatCannotBeWrittenAreAFailure)
{
    const std::string good = WriteFile("good.bmp", PalettePicture());
    fs::create_directories(Path("folder"));
    EXPECT_EQ(Run({"--counts", Path("folder"), good, Path("map.bmp")}), 1);
    EXPECT_NE(err_.str().find("chromaxis-map: " + Path("folder") + ": cannot be created"), std::string::npos) << err_.str();
}

TEST_F(MapToolTest, ProgressShowsOnATerminalForMoreThanOneInput)
{
    const std::string a = WriteFile("a.bmp", PalettePicture());
    const std::string b = WriteFile("b.bmp", PalettePicture());
    fs::create_directories(Path("maps"));
    struct Case { std::vector<std::string> inputs; bool terminal; bool shows; };
    const Case cases[] = {
        {{a, b}, true, true},
        {{a, b}, false, false},
        {{a}, true, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--out-dir", Path("maps")};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        err_.str({});
        EXPECT_EQ(RunMapTool(args, {out_, err_, c.terminal}), 0) << err_.str();
        EXPECT_EQ(err_.str().find("2/2 done") != std::string::npos, c.shows)
            << c.inputs.size() << " inputs, terminal " << c.terminal << ": " << err_.str();
    }
}

TEST_F(MapToolTest, TwoInputsWithOneNameDoNotOverwriteEachOther)
{
    fs::create_directories(Path("a"));
    fs::create_directories(Path("b"));
    fs::create_directories(Path("maps"));
    const std::string first = WriteFile("a/same.bmp", PalettePicture());
    WriteBmpFile(CrowdedPicture(), Path("b/same.bmp"));
    EXPECT_EQ(Run({"--out-dir", Path("maps"), first, Path("b/same.bmp")}), 1);
    EXPECT_EQ(ReadWholeFile(Path("maps/same.map.bmp")), WindowMap(first, 0, 1, 2));
    EXPECT_NE(err_.str().find("would replace the map of " + first), std::string::npos) << err_.str();
}

}  // namespace
