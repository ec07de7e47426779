// chromaxis-map on planes other than the channels: the map's cells, the
// names in --stats and the counts, counts of other planes refused.
#include "tools/chromaxis-map/MapTool.h"

#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "TempDir.h"

#include "bmp/ReadBmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The members stand in the order the bytes have in a 24-bit BMP, so {0, 0, 255} is pure red and
// not blue.
struct Bgr {
    std::uint8_t b, g, r;
};

// A one-row 24-bit BMP of the given pixels.
Bytes RowBmp(const std::vector<Bgr>& pixels)
{
    // Only the size and the pixels are set here; the bit depth is left to the builder's default,
    // which has to be 24 for these three-byte pixels to be read rightly.
    BmpBuilder b;
    b.biWidth = static_cast<std::int32_t>(pixels.size());
    b.biHeight = 1;
    for (const Bgr& p : pixels)
        b.pixels.insert(b.pixels.end(), {p.b, p.g, p.r});
    // BMP rows end on a multiple of four bytes. Four pixels take 12 bytes and gain none; a single
    // pixel takes 3 and gains one zero byte.
    b.pixels.resize((b.pixels.size() + 3) / 4 * 4, 0);
    return b.Build();
}

// Calls the tool's entry point inside the test process, so the exit status and both output streams
// can be read directly. Google Test builds a new fixture for each test, so no test sees the
// streams of another.
class MapToolPlanesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }

    // Returns the full path, so the result can go straight into an argument list.
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        WriteWholeFile(Path(name), bytes);
        return Path(name);
    }

    std::string ReadText(const std::string& name) const
    {
        const Bytes bytes = ReadWholeFile(Path(name));
        return std::string(bytes.begin(), bytes.end());
    }

    int Run(const std::vector<std::string>& args)
    {
        // Both streams are emptied first, so after a call they hold the text of that run alone.
        // Tests that compare err_ exactly, or run the tool in a loop, depend on this.
        out_.str({});
        err_.str({});
        return RunMapTool(args, {out_, err_, false});
    }

    TTempDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// White, black and two reds: by hand, white and black sit at the centre of
// cb/cr (128,128) in both matrices; red is (85, 255) by BT.601
// (128 - 76.245 / 1.772; 128 + 127.5 clamped) and (99, 255) by BT.709
// (128 - 54.213 / 1.8556). Its hue is 0 and saturation 255; white's and
// black's hue 0 and saturation 0.
const std::vector<Bgr> kPixels = {{255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {0, 0, 255}};

// The same four pixels are counted under several pairs of planes. The expected rows are ordered by
// x and then by y, with empty cells left out.
TEST_F(MapToolPlanesTest, CountsAndStatsNameThePlanesAndTheMatrixWhereItCounts)
{
    const std::string in = Write("in.bmp", RowBmp(kPixels));
    struct Case {
        std::vector<std::string> options;
        const char* csv;
        const char* stats;  // from "x" on
    };
    // The matrix appears only where a plane depends on it: the hue/saturation case passes bt709,
    // yet neither its header nor its stats mention one. In the counts header BT.601 goes unmarked
    // and BT.709 is written as @bt709, while the stats name either. Plane names may be in capitals
    // or a single letter, but are reported in full. In the last case red has a lightness of about
    // 53.24 of 100, and 53.24 * 2.55 rounds to 136.
    const Case cases[] = {
        {{"--x", "cb", "--y", "cr"}, "cb,cr,count\n128,128,2\n85,255,2\n",
         "\"x\":\"cb\",\"y\":\"cr\",\"z\":\"red\",\"matrix\":\"bt601\",\"scale\":\"clip\",\"cells_lit\":2"},
        {{"--x", "CB", "--y", "cr", "--matrix", "bt709", "--z", "g"}, "cb@bt709,cr@bt709,count\n128,128,2\n99,255,2\n",
         "\"x\":\"cb\",\"y\":\"cr\",\"z\":\"green\",\"matrix\":\"bt709\",\"scale\":\"clip\",\"cells_lit\":2"},
        {{"--x", "hue", "--y", "saturation", "--matrix", "bt709"}, "hue,saturation,count\n0,0,2\n0,255,2\n",
         "\"x\":\"hue\",\"y\":\"saturation\",\"z\":\"red\",\"scale\":\"clip\",\"cells_lit\":2"},
        {{"--x", "value", "--y", "blue"}, "value,blue,count\n0,0,1\n255,0,2\n255,255,1\n",
         "\"x\":\"value\",\"y\":\"blue\",\"z\":\"red\",\"scale\":\"clip\",\"cells_lit\":3"},
        {{"--y", "lab-l"}, "blue,lab-l,count\n0,0,1\n0,136,2\n255,255,1\n",
         "\"x\":\"blue\",\"y\":\"lab-l\",\"z\":\"red\",\"scale\":\"clip\",\"cells_lit\":3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--stats", "--counts", Path("c.csv"), in, Path("map.bmp")});
        // A failed run has to end the test here, because c.csv from the case before would
        // otherwise be read as this one's.
        ASSERT_EQ(Run(args), 0) << err_.str();
        EXPECT_EQ(ReadText("c.csv"), c.csv);
        EXPECT_NE(out_.str().find(c.stats), std::string::npos) << out_.str();
    }

    // The map holds the counts in Z: red at (85, 255) twice.
    ASSERT_EQ(Run({"--x", "cb", "--y", "cr", "--z", "blue", in, Path("map.bmp")}), 0) << err_.str();
    TBitmap map;
    ReadBmpFile(Path("map.bmp"), map);
    EXPECT_EQ(map.ScanLine(255)[3 * 85], 2);
    EXPECT_EQ(map.ScanLine(128)[3 * 128], 2);
    EXPECT_EQ(map.ScanLine(128)[3 * 128 + 2], 0) << "only channel Z holds counts";
}

// Two counts files are made first, one of cb/cr by BT.709 and one of the default blue/green. Each
// is then summed with the picture under matching and differing options.
TEST_F(MapToolPlanesTest, CountsOfOtherPlanesOrMatricesAreRefusedAndOldHeadersStillAdd)
{
    const std::string in = Write("in.bmp", RowBmp(kPixels));
    ASSERT_EQ(Run({"--x", "cb", "--y", "cr", "--matrix", "bt709", "--counts", Path("709.csv"), in, Path("m.bmp")}), 0);
    ASSERT_EQ(Run({"--counts", Path("bg.csv"), in, Path("m.bmp")}), 0);
    struct Case {
        std::vector<std::string> options;
        std::string counts;
        std::string says;  // "" when added
    };
    // A matrix given for blue/green changes nothing, so those counts still add. The same two
    // planes in the other order are refused, since x and y would be swapped.
    const Case cases[] = {
        {{"--x", "cb", "--y", "cr"}, Path("709.csv"), "counts of cb@bt709,cr@bt709 cannot be added to a map of cb,cr"},
        {{"--x", "cr", "--y", "cb", "--matrix", "bt709"}, Path("709.csv"),
         "counts of cb@bt709,cr@bt709 cannot be added to a map of cr@bt709,cb@bt709"},
        {{"--x", "cb", "--y", "cr", "--matrix", "bt709"}, Path("709.csv"), ""},
        {{"--x", "hue"}, Path("bg.csv"), "counts of blue,green cannot be added to a map of hue,green"},
        {{"--matrix", "bt709"}, Path("bg.csv"), ""},
        {{}, Path("bg.csv"), ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--sum", Path("sum.bmp"), "--counts", Path("sum.csv"), c.counts, in});
        const int status = Run(args);
        if (c.says.empty()) {
            EXPECT_EQ(status, 0) << err_.str();
            std::istringstream sum(ReadText("sum.csv"));
            std::string line;
            // The first line is the header and holds no count.
            std::getline(sum, line);
            std::uint64_t total = 0;
            while (std::getline(sum, line))
                total += std::stoull(line.substr(line.rfind(',') + 1));
            // The counts file stands for 4 pixels and the picture adds 4 more, so the rows must
            // total 8.
            EXPECT_EQ(total, 2 * kPixels.size()) << "the counts file's pixels and the picture's";
        } else {
            // Counts that do not fit give status 1, unlike the status 2 of a wrong command line.
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err_.str(), "chromaxis-map: " + c.counts + ": " + c.says + "\n");
        }
    }
    // A header of planes whose matrices disagree is no counts header at all.
    Write("mixed.csv", Bytes{'c', 'b', '@', 'b', 't', '7', '0', '9', ',', 'c', 'r', ',', 'c', 'o', 'u', 'n', 't', '\n'});
    EXPECT_EQ(Run({"--x", "cb", "--y", "cr", "--sum", Path("sum.bmp"), Path("mixed.csv")}), 1);
}

TEST_F(MapToolPlanesTest, PlanesAndMatricesAreCheckedOnTheCommandLine)
{
    const std::string in = Write("in.bmp", RowBmp(kPixels));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // A plane name must be whole: 'lab' does not stand for any of the three lab planes. Channel Z
    // takes only a colour channel, so hue is refused there although --x accepts it.
    const Case cases[] = {
        {{"--x", "lab", in, Path("m.bmp")}, "--x wants blue, green or red (or b, g, r, or 0, 1, 2), or luma, cb, cr, hue, "
                                            "saturation, value, lab-l, lab-a or lab-b, not 'lab'"},
        {{"--z", "hue", in, Path("m.bmp")}, "--z wants blue, green or red (or b, g, r, or 0, 1, 2), not 'hue'"},
        {{"--matrix", "bt2020", in, Path("m.bmp")}, "--matrix wants bt601 or bt709, not 'bt2020'"},
        {{"--matrix", "bt709", "--convert", in, Path("m.bmp")}, "--convert takes no other option"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        // No run in this test succeeds, so the file can exist only if a refused command line wrote
        // it.
        EXPECT_FALSE(fs::exists(Path("m.bmp")));
    }
}

// The marks by hand: 75 % red (191, 0, 0) has cb 128 - 57.109 / 1.772 =
// 95.77 and cr 128 + 133.891 / 1.402 = 223.5, so (96, 224) by BT.601; by
// BT.709 cb 128 - 40.607 / 1.8556 = 106.12 and cr 128 + 150.393 / 1.5748 =
// 223.5, so (106, 224). Pure yellow's hue is 60 degrees, 42.67: column 43.
TEST_F(MapToolPlanesTest, GraticuleMarksLandmarksOutsideChannelZ)
{
    const std::string in = Write("in.bmp", RowBmp(kPixels));
    struct Case {
        std::vector<std::string> options;
        int column, row;  // a cell the graticule marks
        int bare, bareRow;  // one it leaves alone
        int z;
    };
    // The first two cases trace a hollow square around (96, 224): column 94 and the corner (98,
    // 226) are marked, the centre and column 99 are not. The BT.709 case checks that the square
    // has moved away from its BT.601 place. In the last case hue is the row: 240 degrees is 240 /
    // 360 * 256 = 170.67, so row 171.
    const Case cases[] = {
        {{"--x", "cb", "--y", "cr"}, 96 - 2, 224, 96, 224, 2},
        {{"--x", "cb", "--y", "cr"}, 96 + 2, 224 + 2, 96 + 3, 224, 2},
        {{"--x", "cb", "--y", "cr", "--matrix", "bt709", "--z", "blue"}, 106, 224 - 2, 96 - 2, 224, 0},
        {{"--x", "cr", "--y", "cb"}, 224 - 2, 96, 96 - 2, 224, 2},
        {{"--x", "cb", "--y", "cr", "--z", "green"}, 128, 128 + 3, 128 + 1, 128 + 1, 1},
        {{"--x", "hue", "--y", "saturation"}, 43, 250, 43, 247, 2},
        {{"--x", "saturation", "--y", "hue", "--z", "green"}, 255, 171, 247, 171, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> plain = c.options;
        plain.insert(plain.end(), {in, Path("plain.bmp")});
        std::vector<std::string> marked = c.options;
        marked.insert(marked.end(), {"--graticule", in, Path("marked.bmp")});
        ASSERT_EQ(Run(plain), 0) << err_.str();
        ASSERT_EQ(Run(marked), 0) << err_.str();
        // Holds the messages of the marked run only, and shows that these planes draw no warning.
        EXPECT_EQ(err_.str(), "");
        TBitmap without, with;
        ReadBmpFile(Path("plain.bmp"), without);
        ReadBmpFile(Path("marked.bmp"), with);
        // Counts channel bytes at 255, not cells, so a cell marked in both free channels adds two.
        int marks = 0;
        for (int row = 0; row < 256; ++row)
            for (int column = 0; column < 256; ++column)
                for (int channel = 0; channel < 3; ++channel) {
                    const int before = without.ScanLine(row)[3 * column + channel];
                    const int after = with.ScanLine(row)[3 * column + channel];
                    // The marks must leave channel Z as it was, or the counts could no longer be
                    // read from the map.
                    if (channel == c.z)
                        ASSERT_EQ(after, before) << "channel Z at " << column << "," << row;
                    else
                        marks += after == 255 ? 1 : 0;
                }
        // Picks one of the two channels that hold no counts: blue for Z red, green for Z blue, red
        // for Z green. There an unmarked cell is 0.
        const auto other = [&](int column, int row) { return with.ScanLine(row)[3 * column + (c.z + 1) % 3]; };
        EXPECT_EQ(other(c.column, c.row), 255) << c.column << "," << c.row;
        EXPECT_EQ(other(c.bare, c.bareRow), 0) << c.bare << "," << c.bareRow;
        EXPECT_GT(marks, 40);
    }
}

TEST_F(MapToolPlanesTest, GraticuleIsIgnoredWithAWarningOnOtherPlanes)
{
    const std::string in = Write("in.bmp", RowBmp(kPixels));
    // The vector type is spelled out for each element because a braced list in a range-for needs
    // elements of one type, which a bare {} would not give. The first two pairs have one plane of
    // a supported pair, which is not enough.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--x", "cb", "--y", "luma"},
                                                    std::vector<std::string>{"--x", "hue", "--y", "value"},
                                                    std::vector<std::string>{}}) {
        std::vector<std::string> plain = options;
        plain.insert(plain.end(), {in, Path("plain.bmp")});
        std::vector<std::string> marked = options;
        marked.insert(marked.end(), {"--graticule", in, Path("marked.bmp")});
        ASSERT_EQ(Run(plain), 0) << err_.str();
        ASSERT_EQ(Run(marked), 0) << err_.str();
        EXPECT_EQ(err_.str(), "chromaxis-map: warning: --graticule is drawn only on cb/cr and hue/saturation maps\n");
        // The option must change nothing but the message, so the two files are compared byte for
        // byte.
        EXPECT_EQ(ReadWholeFile(Path("marked.bmp")), ReadWholeFile(Path("plain.bmp")));
    }
}

}  // namespace
