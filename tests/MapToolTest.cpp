/*
 * Runs the chromaxis-map command line against small pictures built in memory and compares its
 * status, messages and output bytes with results worked out through the library calls or counted
 * here. Run calls RunMapTool in this process and keeps both output streams as text; RunProgram
 * starts a child process where standard input, signals, a time limit or real descriptors matter.
 * The tests keep their files under the fixture's temporary folder, and WindowMap supplies the
 * bytes a correct map must have. The sync test also shares two namespace-level lists with
 * RecordSync, which it installs for the length of one run. The one test without the fixture checks
 * the wording of FailureText directly.
 */
#include "tools/chromaxis-map/MapTool.h"
#include "tools/chromaxis-map/MapToolError.h"
#include "tools/chromaxis-map/OutputFile.h"

#include "BmpBuilder.h"
#include "BmpKinds.h"
#include "FileHelpers.h"
#include "MapToolChild.h"
#include "TempDir.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/PrepareDistributionMap.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class MapToolTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }

    // Returns the full path, ready to go into an argument list. Calling it twice with one name
    // replaces the first file, which the table-driven tests use to feed a new picture in each
    // round.
    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        // Lets a name carry a folder, as a/same.bmp does; a folder that exists already is no
        // error.
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteWholeFile(Path(name), bytes);
        return Path(name);
    }

    // Returns the exit status and leaves the run's text in out_ and err_. Both are emptied first,
    // so a check made after a call sees the output of that call alone. The last argument says that
    // standard error is no terminal; the progress test calls RunMapTool itself to vary it.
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
    // The bytes stand in the order blue, green, red. Entries 1 and 2 differ as indexes but not as
    // colours, so their pixels must meet in one cell once the picture is converted.
    b.colourTable = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{10, 200, 30, 0}, TRGBQuad{10, 200, 30, 0}, TRGBQuad{255, 1, 2, 0}};
    b.biClrUsed = 4;
    // Four 8-bit pixels fill a row of 4 bytes exactly, so the 12 bytes are three rows without
    // padding. By blue and green that gives 3 pixels at (0, 0), 3 + 1 = 4 at (10, 200) and 5 at
    // (255, 1).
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
            // Numbering the pixels row by row, those below 300 are rows 0 to 6 (280 pixels) and
            // the first 20 of row 7. The other 100 take blue from the column and green from the
            // row, 140, 160 or 180, so no two of them share a blue and green cell and none falls
            // on the crowd's.
            const bool crowd = y * 40 + x < 300;
            p[0] = crowd ? 7 : static_cast<std::uint8_t>(x);
            p[1] = crowd ? 9 : static_cast<std::uint8_t>(y * 20);
            // Red follows the column inside the crowd too, from 0 to 195. The 300 pixels therefore
            // meet in one cell when the axes are blue and green, and spread out by column when red
            // is an axis.
            p[2] = static_cast<std::uint8_t>(x * 5);
        }
    return picture;
}

// What Load, Analyse and Save give in the window, from the library calls it uses.
std::vector<std::uint8_t> WindowMap(const std::string& input, Channel x, Channel y, Channel z)
{
    // The file is read back from disk and not taken from memory, so the expected map starts from
    // the same bytes as the tool. The source must be 24-bit before it is counted, because a
    // palette picture holds indexes until then, and the map must be prepared before it is filled.
    // The result is a whole BMP file, header included, to be compared byte for byte.
    TBitmap source;
    ReadBmpFile(input, source);
    ConvertTo24Bit(source);
    TBitmap map;
    PrepareDistributionMap(map);
    BuildDistributionMap(source, map, x, y, z);
    return EncodeBmp(map);
}

// A usage error is one line saying what is wrong, then where to look.
TEST_F(MapToolTest, ArgumentsAreCheckedBeforeAnythingIsRead)
{
    const std::string in = WriteFile("in.bmp", PalettePicture());
    const std::string out = Path("out.bmp");
    // For status 2, says is a piece of the message that must appear. The rows with status 0 leave
    // it empty, since their text is not looked at.
    struct Case { std::vector<std::string> args; int status; const char* says; };
    const Case cases[] = {
        {{}, 2, "expected INPUT and OUTPUT"},
        {{in}, 2, "expected INPUT and OUTPUT"},
        {{in, out, "third"}, 2, "expected INPUT and OUTPUT"},
        {{"--x", "purple", in, out}, 2, "--x wants blue, green or red"},
        {{"--z", "3", in, out}, 2, "--z wants blue, green or red"},
        {{"--y"}, 2, "--y"},
        {{"--counts=", in, out}, 2, "--counts needs a value"},
        {{"--frobnicate", in, out}, 2, "--frobnicate"},
        {{"--convert", "--x", "red", in, out}, 2, "--convert takes no other option"},
        {{"--convert", in}, 2, "--convert needs INPUT and OUTPUT"},
        {{"--out-dir", Path("")}, 2, "--out-dir needs at least one INPUT"},
        {{"--out-dir", Path(""), "--counts", "-", in}, 2, "--counts with --out-dir names a folder"},
        {{"--scale", "linear", in, out}, 2, "--scale wants clip, peak, sqrt or log, not 'linear'"},
        {{"--scale", "LOG", in, out}, 2, "--scale wants"},
        {{"--convert", "--scale", "log", in, out}, 2, "--convert takes no other option"},
        {{"--convert", "--stats", in, out}, 2, "--convert takes no other option"},
        {{"--stats", in, "-"}, 2, "--stats writes standard output"},
        {{"--stats", "--counts", "-", in, out}, 2, "--stats writes standard output"},
        {{"--out-dir", Path("maps"), "-"}, 2, "'-' cannot be one"},
        {{"--counts", "-", in, "-"}, 2, "cannot both go to standard output"},
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--x", "green", "--y=red", "--z", "0", in, out}, 0, ""},
        {{"--x=2", "--", in, out}, 0, ""},
        {{"--lenient", "--convert", in, out}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        EXPECT_EQ(Run(c.args), c.status) << joined << "\nstderr: " << err_.str();
        // The checks below describe the two-line form of a usage error, which a successful run
        // does not print.
        if (c.status != 2)
            continue;
        const std::string err = err_.str();
        EXPECT_TRUE(err.starts_with("chromaxis-map: ")) << joined << ": " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << joined << "\nwanted '" << c.says << "' in: " << err;
        EXPECT_TRUE(err.ends_with("\nTry 'chromaxis-map --help'.\n")) << joined << ": " << err;
        // Together with the fixed start and end, exactly two newlines mean one line of message and
        // one line of advice: a second error, or a message broken over lines, would fail here.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << joined << ": " << err;
    }
    // Help goes to standard output, not to standard error, so it can be piped.
    Run({"--help"});
    EXPECT_NE(out_.str().find("usage: chromaxis-map"), std::string::npos);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out_.str(), "chromaxis-map " CHROMAXIS_VERSION "\n");
}

// Every spelling of a channel gives the map the numbers give.
TEST_F(MapToolTest, ChannelNamesInAnyCaseAndByLetter)
{
    const std::string in = WriteFile("in.bmp", PalettePicture());
    // Worked out once: every row below lists red, blue and green in this same order, so all five
    // must give this one map.
    const std::vector<std::uint8_t> expected = WindowMap(in, Channel::Red, Channel::Blue, Channel::Green);
    // In the last row the numbers stand for the channels: 0 is blue, 1 is green and 2 is red.
    const std::vector<std::string> spellings[] = {
        {"red", "blue", "green"}, {"Red", "BLUE", "Green"}, {"r", "b", "g"}, {"R", "B", "G"}, {"2", "0", "1"},
    };
    for (const auto& s : spellings) {
        // The value is given both as a separate argument and after an equals sign, so both forms
        // are tried with each spelling.
        ASSERT_EQ(Run({"--x", s[0], "--y=" + s[1], "--z", s[2], in, Path("map.bmp")}), 0) << s[0] << ": " << err_.str();
        EXPECT_EQ(ReadWholeFile(Path("map.bmp")), expected) << s[0] << ' ' << s[1] << ' ' << s[2];
    }
    // Near misses: a shortened word, the number just past the last channel, a negative number that
    // could be taken for an option, and two names run together.
    for (const std::string bad : {"x", "rd", "3", "-1", "bluegreen"})
        EXPECT_EQ(Run({"--x", bad, in, Path("map.bmp")}), 2) << bad;
}

TEST_F(MapToolTest, MapAndConvertGiveTheWindowsBytes)
{
    const std::string palette = WriteFile("palette.bmp", PalettePicture());
    const std::string crowded = Path("crowded.bmp");
    WriteBmpFile(CrowdedPicture(), crowded);

    // The axes go to the command line and x, y, z to WindowMap, so the two must name the same
    // channels. Rows with no axes pin the defaults: blue, green, red.
    struct Case { std::string input; std::vector<std::string> axes; Channel x, y, z; };
    const Case cases[] = {
        {palette, {}, Channel::Blue, Channel::Green, Channel::Red},
        {palette, {"--x", "red", "--y", "blue", "--z", "green"}, Channel::Red, Channel::Blue, Channel::Green},
        {crowded, {}, Channel::Blue, Channel::Green, Channel::Red},
        {crowded, {"--x=1", "--y=2", "--z=0"}, Channel::Green, Channel::Red, Channel::Blue},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.axes;
        args.push_back(c.input);
        args.push_back(Path("map.bmp"));
        ASSERT_EQ(Run(args), 0) << err_.str();
        const std::vector<std::uint8_t> map = ReadWholeFile(Path("map.bmp"));
        // A map is 256 x 256 pixels of 3 bytes, 196608 bytes, after headers of 54 bytes. A row of
        // 768 bytes divides by 4, so there is no padding.
        EXPECT_EQ(map.size(), 196662u);
        EXPECT_EQ(map, WindowMap(c.input, c.x, c.y, c.z)) << c.input;
    }

    // For the conversion the expected bytes come from reading, converting and encoding the same
    // input, with no map involved.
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
    // Keys are (green, blue), and std::map keeps them sorted, so walking it gives the cells by row
    // and then by column, the order the CSV must have. The loop below swaps each pair back to
    // print blue first.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            ++expected[{p[1], p[0]}];  // (row, column): the CSV goes row by row
        }
    std::ostringstream csv;
    csv << "blue,green,count\n";
    for (const auto& [cell, n] : expected)
        csv << cell.second << ',' << cell.first << ',' << n << '\n';
    const std::vector<std::uint8_t> written = ReadWholeFile(Path("counts.csv"));
    EXPECT_EQ(std::string(written.begin(), written.end()), csv.str());

    EXPECT_NE(err_.str().find("pixels counted: 400\n"), std::string::npos) << err_.str();
    // There are 101 such cells: the crowd's one, 20 from the rest of row 7 and 40 each from rows 8
    // and 9. Only the crowd's reaches 255.
    EXPECT_NE(err_.str().find("cells lit: " + std::to_string(expected.size()) + "\n"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("cells at 255 or more: 1\n"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("largest count: 300\n"), std::string::npos) << err_.str();

    // The map itself still stops at 255.
    const std::vector<std::uint8_t> map = ReadWholeFile(Path("map.bmp"));
    // The file stores map row 255 first, so row 9 begins (255 - 9) * 768 bytes after the 54 bytes
    // of headers. Column 7 is 21 bytes further and + 2 picks the red byte. That cell counted 300
    // pixels but a byte of the map holds no more than 255.
    EXPECT_EQ(map[54 + (255 - 9) * 768 + 3 * 7 + 2], 255);
}

// Shards whose cells hold more than 32 bits of pixels add up exactly, from
// CSV and NumPy files alike, beside a picture's own pixels.
TEST_F(MapToolTest, SummedCountsPast32BitsStayExact)
{
    // 4294967301, so a count kept in 32 bits at any step shows up as a small number instead of a
    // slightly wrong one.
    constexpr std::uint64_t kPast32 = (std::uint64_t{1} << 32) + 5;  // 5 if cut to 32 bits
    const std::string shard = "blue,green,count\n3,4," + std::to_string(kPast32) + "\n";
    const std::string a = WriteFile("a.csv", {shard.begin(), shard.end()});
    // The same shard given twice is added twice, so b.npy holds 8589934602 in the cell at blue 3,
    // green 4. This step also makes the NumPy file that the next run reads back.
    ASSERT_EQ(Run({"--counts", Path("b.npy"), "--sum", Path("b.bmp"), a, a}), 0) << err_.str();
    const std::string picture = WriteFile("p.bmp", PalettePicture());
    ASSERT_EQ(Run({"--counts", Path("sum.csv"), "--sum", Path("sum.bmp"), a, Path("b.npy"), picture}), 0) << err_.str();
    // Three times the shard's cell, then the picture's own pixels, counted here.
    TBitmap loaded;
    ReadBmpFile(picture, loaded);
    ConvertTo24Bit(loaded);
    // One time from a.csv and two from b.npy make 12884901903. None of the picture's colours falls
    // on this cell, so the CSV must read 0,0,3 then 255,1,5 then 3,4,12884901903 then 10,200,4:
    // sorted by green first.
    std::map<std::pair<int, int>, std::uint64_t> expected{{{4, 3}, 3 * kPast32}};  // (row, column)
    for (int y = 0; y < loaded.Height(); ++y)
        for (int x = 0; x < loaded.Width(); ++x) {
            const std::uint8_t* p = loaded.ScanLine(y) + 3 * x;
            ++expected[{p[1], p[0]}];
        }
    std::string csv = "blue,green,count\n";
    for (const auto& [cell, n] : expected)
        csv += std::to_string(cell.second) + ',' + std::to_string(cell.first) + ',' + std::to_string(n) + '\n';
    EXPECT_EQ(Text(ReadWholeFile(Path("sum.csv"))), csv);
}

// What the sync of an output's data saw: the file it was made on, how much
// that file held, and whether it already had a target's name.
struct SyncSeen {
    dev_t device;
    ino_t inode;
    off_t size;
    bool named;
};
// Kept outside the fixture because RecordSync receives nothing but a descriptor. The test fills
// syncTargets before a run and empties syncsSeen at the start of each round.
std::vector<std::string> syncTargets;
std::vector<SyncSeen> syncsSeen;

// Stands in for the tool's sync call: it notes the state of the file at that moment, then does the
// real fsync and hands back its result, so the run goes on as it would without it.
int RecordSync(int fd)
{
    struct stat file {};
    // Only regular files are noted; a sync of a folder is passed on without a record.
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        bool named = false;
        for (const std::string& target : syncTargets) {
            struct stat there {};
            // A target that does not exist yet makes stat fail and counts as not named. When an
            // old output is being replaced, the target exists but has another inode, so that is
            // not named either. Only the synced file itself under its final name sets the flag.
            named = named || (stat(target.c_str(), &there) == 0 && there.st_dev == file.st_dev && there.st_ino == file.st_ino);
        }
        syncsSeen.push_back({file.st_dev, file.st_ino, file.st_size, named});
    }
    return fsync(fd);
}

// A power cut must leave the old output or the new one whole: each file's
// data reaches the disk after it is written and before it takes its name,
// whether it is new or replaces one.
TEST_F(MapToolTest, OutputsAreSyncedWholeBeforeTheyTakeTheirNames)
{
    const std::string input = WriteFile("in.bmp", PalettePicture());
    syncTargets = {Path("map.bmp"), Path("counts.csv")};
    // The second round finds the outputs of the first in place, which turns the same command into
    // a replacement.
    for (const char* what : {"new outputs", "outputs replaced"}) {
        syncsSeen.clear();
        const TSyncCall fsyncCall = SetSyncCall(&RecordSync);
        const int status = Run({"--counts", Path("counts.csv"), input, Path("map.bmp")});
        // The previous call is put back before the first ASSERT, because a failing ASSERT leaves
        // the test at once and would leave RecordSync installed for the tests after it.
        SetSyncCall(fsyncCall);
        ASSERT_EQ(status, 0) << what << ": " << err_.str();
        for (const std::string& target : syncTargets) {
            struct stat written {};
            ASSERT_EQ(stat(target.c_str(), &written), 0) << target;
            std::vector<SyncSeen> ofTarget;
            // Picks out the syncs of the file that now bears the target's name; those of the other
            // output are left for its own turn.
            for (const SyncSeen& seen : syncsSeen)
                if (seen.device == written.st_dev && seen.inode == written.st_ino)
                    ofTarget.push_back(seen);
            ASSERT_EQ(ofTarget.size(), 1u) << what << ", " << target << ": expected one sync of its data";
            // A size equal to the final one shows that nothing was added after the sync.
            EXPECT_EQ(ofTarget[0].size, written.st_size) << what << ", " << target << ": synced before it was whole";
            EXPECT_FALSE(ofTarget[0].named) << what << ", " << target << ": synced only after it took its name";
        }
    }
}

TEST_F(MapToolTest, BatchReportsUnreadableFilesAndGoesOn)
{
    const std::string good = WriteFile("good.bmp", PalettePicture());
    // Five bytes, too few even for the 14-byte file header of a BMP.
    const std::string broken = WriteFile("broken.bmp", {'B', 'M', 1, 2, 3});
    const std::string missing = Path("missing.bmp");
    fs::create_directories(Path("maps"));
    // The broken file comes first, so the good map can exist only if the batch went on after a
    // failure. One failed input is enough for status 1.
    ASSERT_EQ(Run({"--out-dir", Path("maps"), broken, good, missing}), 1);
    EXPECT_EQ(ReadWholeFile(Path("maps/good.map.bmp")), WindowMap(good, Channel::Blue, Channel::Green, Channel::Red));
    EXPECT_FALSE(fs::exists(Path("maps/broken.map.bmp")));
    EXPECT_NE(err_.str().find("chromaxis-map: " + broken + ": "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("chromaxis-map: " + missing + ": "), std::string::npos) << err_.str();
    // The good file must not be mentioned, so a reader of the messages sees failures alone.
    EXPECT_EQ(err_.str().find(good), std::string::npos) << err_.str();

    EXPECT_EQ(Run({"--out-dir", Path("maps"), good}), 0) << err_.str();
    EXPECT_EQ(Run({"--out-dir", Path("new/maps"), good}), 0) << "a missing folder is made: " << err_.str();
    EXPECT_EQ(ReadWholeFile(Path("new/maps/good.map.bmp")), WindowMap(good, Channel::Blue, Channel::Green, Channel::Red));
    // Here the folder named is an ordinary file, which must be reported and not replaced by a
    // folder.
    EXPECT_EQ(Run({"--out-dir", broken, good}), 1);
    EXPECT_NE(err_.str().find("chromaxis-map: " + broken + ": not a folder"), std::string::npos) << err_.str();
}

TEST_F(MapToolTest, UnwritableOutputIsReportedWithTheSystemsReason)
{
    const std::string good = WriteFile("good.bmp", PalettePicture());
    const std::string target = Path("no/such/folder/map.bmp");
    EXPECT_EQ(Run({good, target}), 1);
    // The whole text is compared: a failure at run time gets one line and status 1, without the
    // advice to try --help that a usage error carries.
    EXPECT_EQ(err_.str(), "chromaxis-map: " + target + ": cannot be created: No such file or directory\n");
}

TEST_F(MapToolTest, CountsThatCannotBeWrittenAreAFailure)
{
    const std::string good = WriteFile("good.bmp", PalettePicture());
    fs::create_directories(Path("folder"));
    // A folder already stands where the counts should go, so the run must fail even though the
    // map's own path is usable.
    EXPECT_EQ(Run({"--counts", Path("folder"), good, Path("map.bmp")}), 1);
    EXPECT_NE(err_.str().find("chromaxis-map: " + Path("folder") + ": cannot be created: Is a directory"), std::string::npos) << err_.str();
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
        // Done by hand because this loop does not go through Run; text from an earlier round would
        // otherwise satisfy the search for the progress line.
        err_.str({});
        EXPECT_EQ(RunMapTool(args, {out_, err_, c.terminal}), 0) << err_.str();
        // One comparison covers both directions: the line must be there when shows is true and
        // absent when it is false.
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
    // The map's name comes from the last part of the input's path, so both inputs lead to
    // maps/same.map.bmp. The first keeps it and the second is refused. The two pictures differ, so
    // a replaced map would not pass the comparison below.
    EXPECT_EQ(Run({"--out-dir", Path("maps"), first, Path("b/same.bmp")}), 1);
    EXPECT_EQ(ReadWholeFile(Path("maps/same.map.bmp")), WindowMap(first, Channel::Blue, Channel::Green, Channel::Red));
    EXPECT_NE(err_.str().find("would replace the map of " + first), std::string::npos) << err_.str();
}

// Files left behind by a write that did not finish: the temporary files are hidden.
std::vector<std::string> HiddenFiles(const fs::path& dir)
{
    // Looks at the given folder alone, not inside its subfolders. The order of the entries is not
    // fixed, which does not matter to the callers: they expect an empty list.
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("."))
            hidden.push_back(entry.path().filename().string());
    return hidden;
}

// The number of pixel bytes is given apart from the size, so a header can promise more than the
// file holds. A 40 x 30 picture needs 40 * 3 * 30 = 3600 bytes; passing 1800 gives one cut in
// half.
BmpBuilder Rgb24(int width, int height, std::size_t pixelBytes)
{
    BmpBuilder b;
    b.biWidth = width;
    b.biHeight = height;
    for (std::size_t i = 0; i < pixelBytes; ++i)
        b.pixels.push_back(static_cast<std::uint8_t>(i * 7));
    return b;
}

// Compression 1 is RLE8, where data come in pairs: a count and a palette index, or 0 and a code, 0
// for end of line and 1 for end of picture. So {4, 1, 0, 0} is one row of four pixels of entry 1
// with its line ended, but no end of picture.
BmpBuilder Rle8(std::vector<std::uint8_t> data)
{
    BmpBuilder b;
    b.biWidth = 4;
    b.biHeight = 2;
    b.biBitCount = 8;
    b.biCompression = 1;
    b.colourTable = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{10, 200, 30, 0}};
    b.biClrUsed = 2;
    b.pixels = std::move(data);
    // Measured on b.pixels because data has been moved from by now.
    b.biSizeImage = static_cast<std::uint32_t>(b.pixels.size());
    return b;
}

TEST_F(MapToolTest, ConvertGivesWhatLoadThenSaveGiveForEveryKindOfPicture)
{
    // Written a few rows at a time into a file that is replaced, and through
    // standard output, where the picture is read whole first.
    for (const BmpKind& kind : EveryBmpKind()) {
        const std::string in = WriteFile("kind.bmp", kind.file);
        TBitmap loaded;
        ReadBmp(kind.file, loaded);
        ConvertTo24Bit(loaded);
        const std::vector<std::uint8_t> saved = EncodeBmp(loaded);
        ASSERT_EQ(Run({"--lenient", "--convert", in, Path("converted.bmp")}), 0) << kind.name << ": " << err_.str();
        EXPECT_EQ(ReadWholeFile(Path("converted.bmp")), saved) << kind.name;
        // Goes through a child process because the converted bytes are to come out on the real
        // standard output.
        const ChildOutcome piped = RunProgram({"--lenient", "--convert", in, "-"});
        EXPECT_EQ(piped.status, 0) << kind.name << ": " << piped.err;
        EXPECT_EQ(piped.out, Text(saved)) << kind.name;
    }
    EXPECT_EQ(HiddenFiles(dir_.Path()), std::vector<std::string>{});
}

TEST_F(MapToolTest, DamagedPicturesAreRefusedUnlessLenient)
{
    // A null damage marks a file that must be accepted without a word, lenient or not.
    struct Case { const char* name; std::vector<std::uint8_t> file; const char* damage; };
    // The sizes in the messages follow from the headers: 40 * 3 * 30 = 3600 and 4000 * 3 * 4000 =
    // 48000000. An RLE8 picture that reaches its end marker early, after 2 of its 8 pixels, is not
    // damage; one that never reaches it is.
    const Case cases[] = {
        {"cut inside its rows", Rgb24(40, 30, 1800).Build(), "pixel data cut short (1800 of 3600 bytes)"},
        {"header claims 4000 x 4000", Rgb24(4000, 4000, 100).Build(), "pixel data cut short (100 of 48000000 bytes)"},
        {"0 bytes", {}, "empty file, no picture"},
        {"RLE8 ends before its marker", Rle8({4, 1, 0, 0}).Build(), "pixel data cut short (the RLE data end after 4 bytes, before the end-of-picture marker)"},
        {"RLE8 with an early marker", Rle8({2, 1, 0, 1}).Build(), nullptr},
        {"whole", Rgb24(40, 30, 3600).Build(), nullptr},
    };
    for (const Case& c : cases) {
        const std::string in = WriteFile("in.bmp", c.file);
        for (const bool lenient : {false, true})
            for (const bool convert : {false, true}) {
                std::vector<std::string> args;
                if (lenient)
                    args.push_back("--lenient");
                if (convert)
                    args.push_back("--convert");
                args.insert(args.end(), {in, Path("out.bmp")});
                // Removes the output of the round before, so that whether the file exists tells
                // about this run alone.
                fs::remove(Path("out.bmp"));
                const ChildOutcome r = RunProgram(args);
                const std::string what = std::string(c.name) + (lenient ? ", --lenient" : "") + (convert ? ", --convert" : "");
                ASSERT_FALSE(r.timedOut) << what;
                if (!c.damage) {
                    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                    EXPECT_EQ(r.err, "") << what;
                } else if (!lenient) {
                    // Refused means status 1, that single message and no output at all, for
                    // mapping and converting alike.
                    EXPECT_EQ(r.status, 1) << what;
                    EXPECT_EQ(r.err, "chromaxis-map: " + in + ": " + c.damage + "\n") << what;
                    EXPECT_FALSE(fs::exists(Path("out.bmp"))) << what << ": something was written";
                } else {
                    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                    // Searched for and not compared whole, so other text around the warning is
                    // allowed.
                    EXPECT_NE(r.err.find(in + ": warning: " + c.damage), std::string::npos) << what << ": " << r.err;
                    EXPECT_TRUE(fs::exists(Path("out.bmp"))) << what;
                }
                EXPECT_EQ(HiddenFiles(dir_.Path()), std::vector<std::string>{}) << what;
            }
    }
}

TEST_F(MapToolTest, AnInputIsNeverOverwritten)
{
    const std::vector<std::uint8_t> picture = PalettePicture();
    const std::string x = WriteFile("x.bmp", picture);
    const std::string xMap = WriteFile("x.map.bmp", picture);  // an input that x's map would replace
    const std::string y = WriteFile("y.bmp", picture);
    // A hard link gives the same file a second name, which comparing paths as text would not
    // notice.
    ASSERT_EQ(link(x.c_str(), Path("x-link.bmp").c_str()), 0);

    // x would write x.map.bmp, which is itself an input, so x alone is refused. x.map.bmp goes on
    // to x.map.map.bmp and y to y.map.bmp, and the one refusal still makes the status 1.
    const ChildOutcome batch = RunProgram({"--out-dir", dir_.Path().string(), x, xMap, y});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find(x + ": its map " + xMap + " would replace the input " + xMap), std::string::npos) << batch.err;
    EXPECT_EQ(ReadWholeFile(xMap), picture) << "an input was overwritten";
    EXPECT_EQ(ReadWholeFile(Path("y.map.bmp")), WindowMap(y, Channel::Blue, Channel::Green, Channel::Red)) << "the other inputs go on";
    EXPECT_TRUE(fs::exists(Path("x.map.map.bmp")));

    struct Case { std::vector<std::string> args; const char* says; };
    // The folder sub does not exist, so the system cannot look up that third path, yet it must be
    // recognised as x.bmp. The last two rows set the counts against the input and against the map.
    const Case cases[] = {
        {{x, x}, "is the input itself"},
        {{"--convert", x, Path("x-link.bmp")}, "is the input itself"},
        {{x, Path("./sub/../x.bmp")}, "is the input itself"},
        {{"--counts", x, x, Path("m.bmp")}, "the counts would replace the input"},
        {{"--counts", Path("m.bmp"), x, Path("m.bmp")}, "the counts would replace the map"},
    };
    for (const Case& c : cases) {
        const ChildOutcome r = RunProgram(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(x), picture) << "an input was overwritten";
        // A refusal must come before either output is written, so the map may not be there even
        // when only the counts were at fault.
        EXPECT_FALSE(fs::exists(Path("m.bmp")));
    }
}

// What a shell does on Ctrl-C, to the program alone: no partial output, no
// temporary file, status 130.
TEST_F(MapToolTest, AnInterruptLeavesNoPartialOutput)
{
    const std::string source = Path("source.bmp");
    WriteBmpFile(CrowdedPicture(), source);
    std::vector<std::string> args = {"--out-dir", Path("maps")};
    // Enough inputs that the batch is still at work when its first map is noticed.
    for (int i = 0; i < 200; ++i) {
        const std::string name = Path("in" + std::to_string(i) + ".bmp");
        fs::copy_file(source, name);
        args.push_back(name);
    }
    bool sent = false;
    // The function passed last is called with the child's process id while the child runs. It
    // waits until the tool has made the folder and put something in it, then sends the signal
    // once; sent keeps later calls from repeating it.
    const ChildOutcome batch = RunProgram(args, {}, 60, [&](pid_t pid) {
        if (!sent && fs::exists(Path("maps")) && !fs::is_empty(Path("maps"))) {
            kill(pid, SIGINT);
            sent = true;
        }
    });
    // Without this, a batch that ended before the signal could be sent would be judged as if it
    // had been interrupted.
    ASSERT_TRUE(sent);
    // The shell's convention of 128 plus the signal number, 2 for SIGINT.
    EXPECT_EQ(batch.status, 130) << batch.err;
    EXPECT_EQ(HiddenFiles(Path("maps")), std::vector<std::string>{});
    const std::vector<std::uint8_t> expected = WindowMap(source, Channel::Blue, Channel::Green, Channel::Red);
    int written = 0;
    for (const auto& entry : fs::directory_iterator(Path("maps"))) {
        // Maps finished before the signal stay, and each must be complete; there is no check on
        // how many there are, beyond fewer than all 200.
        EXPECT_EQ(ReadWholeFile(entry.path().string()), expected) << entry.path() << " is not whole";
        ++written;
    }
    EXPECT_LT(written, 200) << "the batch ran to its end before the interrupt";

    // A large picture interrupted while it is written.
    TBitmap large;
    // 6000 * 4000 * 3 = 72000000 bytes of pixels, so that writing lasts long enough to be caught
    // in the middle.
    large.Create(TPixelFormat::pf24bit, 6000, 4000);
    WriteBmpFile(large, Path("large.bmp"));
    fs::create_directories(Path("out"));
    // The function below captures sent by reference, so the true left by the first half would keep
    // the second signal from being sent.
    sent = false;
    const ChildOutcome convert = RunProgram({"--convert", Path("large.bmp"), Path("out/large.bmp")}, {}, 60, [&](pid_t pid) {
        if (!sent && WritesIn(pid, Path("out"))) {
            kill(pid, SIGINT);
            sent = true;
        }
    });
    ASSERT_TRUE(sent) << "the file being written was never seen";
    EXPECT_EQ(convert.status, 130) << convert.err;
    EXPECT_EQ(HiddenFiles(Path("out")), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Path("out/large.bmp")));
}

TEST_F(MapToolTest, AFifoNeverHangsTheProgram)
{
    const std::string in = WriteFile("in.bmp", PalettePicture());
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // With no reader, opening a FIFO for writing without blocking fails at once with ENXIO, where
    // a blocking open would wait for a reader. The time limit ends a run that hangs, and the check
    // on seconds asks for much less than that limit.
    const ChildOutcome noReader = RunProgram({in, fifo}, {}, 5);
    ASSERT_FALSE(noReader.timedOut);
    EXPECT_LT(noReader.seconds, 1.0);
    EXPECT_EQ(noReader.status, 1);
    EXPECT_EQ(noReader.err, "chromaxis-map: " + fifo + ": cannot be created: " + std::strerror(ENXIO) + "\n");

    // A reader that takes a few bytes of the map and leaves.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not held by the child too
    ASSERT_GE(reader, 0);
    const ChildOutcome lostReader = RunProgram({in, fifo}, {}, 10, [&](pid_t) {
        char few[2];
        // As long as nothing has been written, read gives 0 or -1 and the reader stays. After the
        // first bytes it closes, and reader = -1 keeps later calls from using the closed
        // descriptor. The map's 196662 bytes do not fit in a pipe's usual 64 KiB, so the program
        // still has data to write when the reader goes.
        if (reader >= 0 && read(reader, few, sizeof few) > 0) {
            close(reader);
            reader = -1;
        }
    });
    // Closes the reader if no bytes ever reached it.
    if (reader >= 0)
        close(reader);
    ASSERT_FALSE(lostReader.timedOut);
    EXPECT_EQ(lostReader.status, 1);
    // The lost reader must show as an ordinary write error with status 1, not as a child killed by
    // SIGPIPE.
    EXPECT_EQ(lostReader.err, "chromaxis-map: " + fifo + ": write error: " + std::strerror(EPIPE) + "\n");
}

TEST_F(MapToolTest, DashIsStandardInputAndOutput)
{
    const std::vector<std::uint8_t> picture = PalettePicture();
    const std::string in = WriteFile("in.bmp", picture);
    TBitmap converted;
    ReadBmpFile(in, converted);
    ConvertTo24Bit(converted);

    const ChildOutcome map = RunProgram({"-", "-"}, Text(picture));
    EXPECT_EQ(map.status, 0) << map.err;
    EXPECT_EQ(map.out, Text(WindowMap(in, Channel::Blue, Channel::Green, Channel::Red)));
    const ChildOutcome convert = RunProgram({"--convert", "-", "-"}, Text(picture));
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.out, Text(EncodeBmp(converted)));
    // Here standard output carries the counts, so the map has to go to a named file.
    const ChildOutcome counts = RunProgram({"--counts", "-", in, Path("map.bmp")});
    EXPECT_EQ(counts.status, 0) << counts.err;
    EXPECT_TRUE(counts.out.starts_with("blue,green,count\n")) << counts.out;
    EXPECT_EQ(ReadWholeFile(Path("map.bmp")), WindowMap(in, Channel::Blue, Channel::Green, Channel::Red));

    // The header promises 3600 bytes and 100 arrive. Nothing may reach standard output, since
    // bytes sent down a pipe cannot be taken back.
    const ChildOutcome cut = RunProgram({"-", "-"}, Text(Rgb24(40, 30, 100).Build()));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, "chromaxis-map: standard input: pixel data cut short (100 of 3600 bytes)\n");
}

TEST_F(MapToolTest, SystemFailuresSayTheSystemsReason)
{
    const std::string in = WriteFile("in.bmp", PalettePicture());
    struct Case { std::vector<std::string> args; std::string says; };
    std::vector<Case> cases = {
        {{Path("missing.bmp"), Path("m.bmp")}, Path("missing.bmp") + ": cannot be opened: No such file or directory"},
        {{in, Path("none/m.bmp")}, Path("none/m.bmp") + ": cannot be created: No such file or directory"},
        {{"--counts", Path("none/c.csv"), in, Path("m.bmp")}, Path("none/c.csv") + ": cannot be created: No such file or directory"},
    };
    // This device refuses each write with a full-disk error but does not exist on every system, so
    // its row is added only where it can be written.
    if (access("/dev/full", W_OK) == 0)
        cases.push_back({{in, "/dev/full"}, "/dev/full: write error: No space left on device"});
    for (const Case& c : cases) {
        const ChildOutcome r = RunProgram(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        // Takes the first line with its newline. If there is no newline, find gives npos, npos + 1
        // wraps to 0 and the empty text fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "chromaxis-map: " + c.says + "\n");
    }
    const ChildOutcome version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "chromaxis-map " CHROMAXIS_VERSION "\n");
}

// What no run can be made to do here: memory refused, said for the file at
// work, and failures while a BMP file is copied, where the reading is the
// input's and the writing the output's.
TEST(MapToolFailureTextTest, RefusedMemoryAndCopyingFailuresNameTheFileAtWork)
{
    const TFailurePlace reading = TFailurePlace::Reading("in.png");
    const TFailurePlace writing = TFailurePlace::Writing("out.bmp");
    const TFailurePlace copying = TFailurePlace::Copying("in.bmp", "out.bmp");
    const std::string laidOut = "out.bmp: cannot be laid out: too large for a BMP file, or out of memory";
    // Made without throwing, so running out of memory can be tested without using any up.
    const std::exception_ptr refused = std::make_exception_ptr(std::bad_alloc());
    // The same condition can arrive as another exception type with its own text; the table expects
    // both to read alike.
    const std::exception_ptr systemText = std::make_exception_ptr(EOutOfResources(kOutOfResourcesMessage));
    struct Case { const char* name; std::exception_ptr failure; TFailurePlace place; std::string says; };
    // When copying, memory refused is put down to the output, which cannot be laid out. A read
    // error names in.bmp and a write error out.bmp, and EIO is spelled out after the write error's
    // text.
    const Case cases[] = {
        {"memory refused, reading", refused, reading, "in.png: out of memory"},
        {"the same in the system's text", systemText, reading, "in.png: out of memory"},
        {"memory refused, writing", refused, writing, laidOut},
        {"the same in the system's text", systemText, writing, laidOut},
        {"memory refused, copying", refused, copying, laidOut},
        {"a read error, copying", std::make_exception_ptr(EReadError("cannot be read: Input/output error")), copying,
         "in.bmp: cannot be read: Input/output error"},
        {"a write error, copying", std::make_exception_ptr(EBmpWriteError(kWriteErrorMessage, EIO)), copying,
         "out.bmp: write error: Input/output error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureText(c.failure, c.place), c.says) << c.name;
}

// A failure is said once, after the name of the file it is about, however
// deep it was found: while a BMP file is copied a few rows at a time, the
// output that cannot be laid out; a stream's own name only once.
TEST_F(MapToolTest, AFailureNamesItsFileOnce)
{
    // One column of 2^30 rows: 4 GiB of 24-bit rows, past what a BMP file's sizes hold.
    BmpBuilder tall = Rle8({0, 1});
    tall.biWidth = 1;
    // A 24-bit row of one pixel takes 3 bytes, padded to 4, and 4 * 2^30 = 2^32 is one more than a
    // 32-bit size field can hold.
    tall.biHeight = 1 << 30;
    const std::string column = WriteFile("column.bmp", tall.Build());
    // A TIFF whose first directory lies 4 KiB on, and one whose directory lies
    // 2 GiB on in a stream that goes on past 64 MiB, more than 100 pixels need.
    const std::string near = Text({'I', 'I', 42, 0, 0, 0x10, 0, 0});
    // The offset is 0x7FFFFFF0, 16 bytes short of 2 GiB.
    std::string far = Text({'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F});
    // Fills up with zero bytes to 16 past byte 67110464, the position the message names, so the
    // stream does not end before the limit is reached.
    far.resize(67110464 + 16);
    struct Case { const char* name; std::vector<std::string> args; std::string input; std::string says; };
    // With a pixel limit of 0 the first row gets as far as laying out the output, which is the
    // failure it is after. The TIFF rows set one low limit each, and their messages must name the
    // option that changes it.
    const Case cases[] = {
        {"a BMP file copied to one too large for a BMP file", {"--convert", "--max-pixels", "0", column, Path("c.bmp")}, {},
         Path("c.bmp") + ": cannot be laid out: too large for a BMP file, or out of memory"},
        {"a TIFF on standard input past the memory limit", {"--max-memory", "1K", "-", Path("m.bmp")}, near,
         "standard input: tiff picture needs 5 KiB, over the memory limit of 1 KiB; --max-memory changes it"},
        {"a TIFF on standard input past what the pixel limit allows", {"--max-pixels", "100", "-", Path("m.bmp")}, far,
         "standard input: a TIFF picture reaching past byte 67110464, more than a picture within the limit of 100 "
         "pixels; --max-pixels changes it"},
    };
    for (const Case& c : cases) {
        const ChildOutcome r = RunProgram(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.name;
        // Comparing the whole text shows that the file's name is put in front once, and that no
        // second message follows.
        EXPECT_EQ(r.err, "chromaxis-map: " + c.says + "\n") << c.name;
        // A row writes to either c.bmp or m.bmp, so looking for both serves the whole table.
        EXPECT_FALSE(fs::exists(Path("c.bmp")) || fs::exists(Path("m.bmp"))) << c.name << ": something was written";
        EXPECT_EQ(HiddenFiles(dir_.Path()), std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
