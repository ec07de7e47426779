// chromaxis-map on many pictures: one map of them all (--sum), pictures one
// after another on standard input, counts files as inputs so shards merge,
// and inputs read on every core (--jobs) in the inputs' order. Through the
// real program; the expected counts are worked out here from each picture's
// known pixels (or the library's own decode, for JPEG).
#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "JpegTestSupport.h"
#include "MapToolChild.h"
#include "Noise.h"
#include "PngBuilder.h"
#include "PnmBuilder.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "TiffWriter.h"
#include "WebpTestSupport.h"

#include "bmp/WriteBmp.h"
#include "core/TBitmap.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Counts = std::map<std::pair<int, int>, std::uint64_t>;  // (x, y) -> pixels, blue against green
using Bytes = std::vector<std::uint8_t>;

struct Picture {
    std::string name;
    Bytes file;
    Counts counts;
};

// Counts of pixels given as Blue, Green, Red triples.
Counts CountBgr(const std::uint8_t* bgr, std::size_t pixels, int step = 3)
{
    Counts counts;
    for (std::size_t i = 0; i < pixels; ++i, bgr += step)
        ++counts[{bgr[0], bgr[1]}];
    return counts;
}

Counts Added(Counts a, const Counts& b)
{
    for (const auto& [cell, n] : b)
        a[cell] += n;
    return a;
}

// One small picture of each format, each with the counts of its pixels.
std::vector<Picture> EveryFormat()
{
    std::vector<Picture> pictures;
    {
        const Bytes rows = Noise(24 * 7, 31);  // 8 x 7, rows of 24 bytes need no padding
        pictures.push_back({"p.bmp", PlainBmp(8, 7, 24, rows).Build(), CountBgr(rows.data(), 56)});
    }
    {
        PngPicture png;
        png.width = 9;
        png.height = 5;
        Bytes bgr;
        for (int i = 0; i < 45; ++i) {
            const std::uint16_t r = static_cast<std::uint16_t>(i * 37 % 256), g = static_cast<std::uint16_t>(i * 11 % 7),
                                b = static_cast<std::uint16_t>(i % 3 * 100);
            png.samples.insert(png.samples.end(), {r, g, b});
            bgr.insert(bgr.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
        }
        pictures.push_back({"p.png", BuildPng(png), CountBgr(bgr.data(), 45)});
    }
    {
        const JpegRecipe recipe{16, 8, JCS_RGB, JCS_YCbCr, 2, 2, false, 0};
        const Bytes file = MakeJpeg(recipe);
        int components = 0;
        Bytes rgb = PlainDecode(file, components);
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            std::swap(rgb[i], rgb[i + 2]);
        pictures.push_back({"p.jpg", file, CountBgr(rgb.data(), rgb.size() / 3)});
    }
    {
        const WebpBytes bgr = WebpTestPixels(7, 6, 3, 5);
        pictures.push_back({"p.webp", EncodeWebp(bgr, 7, 6, 3, true), CountBgr(bgr.data(), 42)});
    }
    {
        const TiffRecipe recipe;  // 5 x 4 RGB, 8 bits
        Bytes bgr;
        for (std::uint32_t y = 0; y < recipe.height; ++y)
            for (std::uint32_t x = 0; x < recipe.width; ++x)
                for (const std::uint32_t s : {2u, 1u, 0u})
                    bgr.push_back(static_cast<std::uint8_t>(StoredSample(recipe, x, y, s)));
        pictures.push_back({"p.tif", WriteTiff(recipe), CountBgr(bgr.data(), 20)});
    }
    return pictures;
}

// A 24-bit BMP of noise; a width that is a multiple of 4 needs no padding.
Picture NoiseBmp(const std::string& name, int width, int height, unsigned seed)
{
    const Bytes rows = Noise(std::size_t(3) * width * height, seed);
    return {name, PlainBmp(width, height, 24, rows).Build(), CountBgr(rows.data(), rows.size() / 3)};
}

// An 8-bit BMP whose indices and colours are noise, counted through its colour table.
Picture PaletteBmp(const std::string& name, int width, int height, unsigned seed)
{
    const Bytes indices = Noise(std::size_t(width) * height, seed);
    const Bytes colours = Noise(3 * 256, seed + 1);
    BmpBuilder bmp = PlainBmp(width, height, 8, indices);
    for (std::size_t i = 0; i < 256; ++i)
        bmp.colourTable.push_back({colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0});
    Bytes bgr;
    for (const std::uint8_t index : indices)
        bgr.insert(bgr.end(), colours.begin() + 3 * index, colours.begin() + 3 * index + 3);
    return {name, bmp.Build(), CountBgr(bgr.data(), indices.size())};
}

// A PNG of noise, its image data in chunks of `idatSplit` bytes when given.
Picture NoisePng(const std::string& name, int width, int height, unsigned seed, std::size_t idatSplit = 0)
{
    PngPicture png;
    png.width = width;
    png.height = height;
    const Bytes rgb = Noise(std::size_t(3) * width * height, seed);
    png.samples.assign(rgb.begin(), rgb.end());
    Bytes bgr;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        bgr.insert(bgr.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
    return {name, BuildPng(png, idatSplit), CountBgr(bgr.data(), bgr.size() / 3)};
}

// What a --stats line says of the counts, as "pixels P, lit L, full F, largest M".
std::string NumbersOf(const Counts& counts)
{
    std::uint64_t pixels = 0, full = 0, largest = 0;
    for (const auto& [cell, n] : counts) {
        pixels += n;
        full += n >= 255;
        largest = std::max(largest, n);
    }
    return "pixels " + std::to_string(pixels) + ", lit " + std::to_string(counts.size()) + ", full " +
           std::to_string(full) + ", largest " + std::to_string(largest);
}

std::string NumbersInLine(const std::string& line)
{
    const auto field = [&](const std::string& name) -> std::string {
        std::size_t at = line.find("\"" + name + "\":");
        if (at == std::string::npos)
            return "none";
        at += name.size() + 3;
        return line.substr(at, line.find_first_not_of("0123456789", at) - at);
    };
    return "pixels " + field("pixels") + ", lit " + field("cells_lit") + ", full " + field("cells_full") + ", largest " +
           field("max_count");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The counts a CSV from --counts holds.
Counts CsvCounts(const std::string& text)
{
    Counts counts;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    int x = 0, y = 0;
    std::uint64_t n = 0;
    char comma = 0;
    while (in >> x >> comma >> y >> comma >> n)
        counts[{x, y}] += n;
    return counts;
}

class MapToolSumTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        WriteWholeFile(dir_ / name, bytes);
        return dir_ / name;
    }
    std::string Text(const std::string& name) const
    {
        const Bytes bytes = ReadWholeFile(dir_ / name);
        return {bytes.begin(), bytes.end()};
    }
    TTempDir dir_;
};

TEST_F(MapToolSumTest, TheSumOfEveryFormatIsTheSumOfTheirCounts)
{
    const std::vector<Picture> pictures = EveryFormat();
    std::vector<std::string> args = {"--stats", "--counts", dir_ / "sum.csv", "--sum", dir_ / "sum.bmp"};
    Counts expected;
    for (const Picture& p : pictures) {
        args.push_back(Write(p.name, p.file));
        expected = Added(expected, p.counts);
    }
    const ChildOutcome run = RunProgram(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CsvCounts(Text("sum.csv")), expected);
    // One line per input, then the summary.
    std::istringstream lines(run.out);
    std::string line;
    for (const Picture& p : pictures) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_TRUE(line.starts_with("{\"file\":\"" + (dir_ / p.name) + "\"")) << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    std::uint64_t pixels = 0;
    for (const auto& [cell, n] : expected)
        pixels += n;
    EXPECT_TRUE(line.starts_with("{\"file\":null,\"inputs\":5,\"counted\":5,\"pixels\":" + std::to_string(pixels) + ","))
        << line;

    // The map of the sum is the map of one picture holding them all.
    TBitmap all;
    all.Create(TPixelFormat::pf24bit, static_cast<int>(pixels), 1);
    std::uint8_t* p = all.ScanLine(0);
    for (const auto& [cell, n] : expected)
        for (std::uint64_t i = 0; i < n; ++i, p += 3)
            p[0] = static_cast<std::uint8_t>(cell.first), p[1] = static_cast<std::uint8_t>(cell.second), p[2] = 0;
    WriteBmpFile(all, dir_ / "all.bmp");
    ASSERT_EQ(RunProgram({dir_ / "all.bmp", dir_ / "all-map.bmp"}).status, 0);
    EXPECT_EQ(ReadWholeFile(dir_ / "sum.bmp"), ReadWholeFile(dir_ / "all-map.bmp"));
}

TEST_F(MapToolSumTest, PicturesOneAfterAnotherOnStandardInputAreAllCounted)
{
    // TIFF first as well as last: it ends where its directories reach.
    std::string stream;
    Counts expected;
    const std::vector<Picture> pictures = EveryFormat();
    stream.append(pictures.back().file.begin(), pictures.back().file.end());
    expected = pictures.back().counts;
    for (const Picture& p : pictures) {
        stream.append(p.file.begin(), p.file.end());
        expected = Added(expected, p.counts);
    }
    const ChildOutcome run = RunProgram({"--counts", dir_ / "sum.csv", "--sum", dir_ / "sum.bmp", "-"}, stream);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CsvCounts(Text("sum.csv")), expected);

    // Without --sum, standard input holds one picture.
    const ChildOutcome single = RunProgram({"-", dir_ / "one.bmp"}, stream);
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.err, "chromaxis-map: standard input holds more than one picture\n");
}

// Thirty TIFF frames, as a pipe of frames gives them: every one counted.
TEST_F(MapToolSumTest, TiffFramesOnStandardInputAreEachCounted)
{
    const Picture tiff = EveryFormat().back();
    std::string stream;
    Counts expected;
    for (int i = 0; i < 30; ++i) {
        stream.append(tiff.file.begin(), tiff.file.end());
        expected = Added(expected, tiff.counts);
    }
    const ChildOutcome run = RunProgram({"--stats", "--counts", dir_ / "sum.csv", "--sum", dir_ / "sum.bmp", "-"}, stream);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CsvCounts(Text("sum.csv")), expected);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 31) << run.out;
}

// BMP frames of many layouts on standard input, the last cut short, as a
// pipe of frames gives them: counted as the same pictures named as files,
// with transparent pixels left out, and the last taken with the same
// warning under --lenient and refused alike without it.
TEST_F(MapToolSumTest, BmpFramesOnStandardInputCountAsTheirFiles)
{
    const auto withTable = [](BmpBuilder b, int entries) {
        b.colourTable = GreyTable(entries);
        return b;
    };
    BmpBuilder fields = PlainBmp(9, 5, 16, Noise(20 * 5, 41));
    fields.biCompression = 3;
    fields.masksAfterHeader = {0xF800, 0x07E0, 0x001F};
    fields.biHeight = -5;
    BmpBuilder alpha = AlphaFieldsBmp(6, 4, Noise(24 * 4, 42));
    for (std::size_t p = 0; p < alpha.pixels.size(); p += 8)
        alpha.pixels[p + 3] = 0;
    BmpBuilder rle = withTable(PlainBmp(9, 6, 8, {3, 7, 0, 2, 2, 1, 0, 4, 1, 2, 3, 4, 0, 0, 5, 9, 0, 1}), 16);
    rle.biCompression = 1;
    BmpBuilder gap = PlainBmp(7, 3, 24, Noise(24 * 3, 43));
    gap.gap = Noise(500, 44);
    const Bytes cut = PlainBmp(30, 20, 24, Noise(92 * 20, 45)).Build();
    const std::vector<Bytes> frames = {
        PlainBmp(8, 7, 24, Noise(24 * 7, 46)).Build(),
        withTable(PlainBmp(13, 4, 8, Noise(16 * 4, 47)), 256).Build(),
        withTable(PlainBmp(40, 3, 1, Noise(8 * 3, 48)), 2).Build(),
        withTable(PlainBmp(9, 3, 4, Noise(8 * 3, 49)), 16).Build(),
        fields.Build(),
        alpha.Build(),
        rle.Build(),
        gap.Build(),
        Bytes(cut.begin(), cut.end() - 500),
    };
    std::string stream;
    std::vector<std::string> named = {"--alpha", "skip", "--counts", dir_ / "files.csv", "--sum", dir_ / "files.bmp"};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        stream.append(frames[i].begin(), frames[i].end());
        named.push_back(Write("frame" + std::to_string(i) + ".bmp", frames[i]));
    }
    const std::vector<std::string> piped = {"--alpha", "skip", "--counts", dir_ / "sum.csv", "--sum", dir_ / "sum.bmp", "-"};
    // What a message says after the input's name.
    const auto said = [](const std::string& err, const std::string& name) {
        const std::size_t at = err.find(name + ": ");
        return at == std::string::npos ? err : err.substr(at + name.size());
    };
    for (const bool lenient : {true, false}) {
        std::vector<std::string> a = named, b = piped;
        if (lenient) {
            a.insert(a.begin(), "--lenient");
            b.insert(b.begin(), "--lenient");
        }
        const ChildOutcome files = RunProgram(a);
        const ChildOutcome pipe = RunProgram(b, stream);
        EXPECT_EQ(pipe.status, files.status) << (lenient ? "--lenient: " : "") << pipe.err;
        EXPECT_EQ(said(pipe.err, "standard input"), said(files.err, named.back())) << (lenient ? "--lenient" : "");
        if (!lenient)
            continue;
        ASSERT_EQ(files.status, 0) << files.err;
        EXPECT_NE(files.err.find("warning: pixel data cut short"), std::string::npos) << files.err;
        EXPECT_TRUE(Text("sum.csv") == Text("files.csv")) << "the counts differ";
        EXPECT_TRUE(Text("sum.bmp") == Text("files.bmp")) << "the maps differ";
    }
}

// PAM, PPM and PGM pictures one after another on standard input, as
// `ffmpeg -f image2pipe -c:v pam` writes them, mixed with a PNG: each read to
// its own extent, the sum that of their separate counts.
TEST_F(MapToolSumTest, PnmPicturesOnStandardInputAreEachCounted)
{
    const auto pnm = [](const std::string& header, int width, int height, int depth, unsigned maxval, unsigned seed) {
        PnmPicture p;
        p.header = header;
        p.maxval = maxval;
        Counts counts;
        for (int i = 0; i < width * height; ++i) {
            std::uint16_t s[3];
            for (int k = 0; k < depth; ++k)
                s[k] = static_cast<std::uint16_t>((i * 37u + k * 101u + seed) * 2654435761u % (maxval + 1));
            p.samples.insert(p.samples.end(), s, s + depth);
            const auto eight = [&](std::uint16_t v) { return static_cast<int>(std::floor(v * 255.0 / maxval + 0.5)); };
            ++counts[depth == 1 ? std::pair(eight(s[0]), eight(s[0])) : std::pair(eight(s[2]), eight(s[1]))];
        }
        return Picture{"", BuildPnm(p), counts};
    };
    std::vector<Picture> pictures = {
        pnm("P7\nWIDTH 6\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", 6, 4, 3, 255, 1),
        pnm("P6\n5 3\n255\n", 5, 3, 3, 255, 2),
        EveryFormat()[1],
        pnm("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n", 4, 4, 1, 65535, 3),
        pnm("P5\n# grey\n7 2\n255\n", 7, 2, 1, 255, 4),
        pnm("P6\n5 3\n255\n", 5, 3, 3, 255, 5),
    };
    std::string stream;
    Counts expected, separate;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        stream.append(p.file.begin(), p.file.end());
        expected = Added(expected, p.counts);
        const std::string file = Write("p" + std::to_string(i), p.file);
        const ChildOutcome one = RunProgram({"--counts", dir_ / "one.csv", file, dir_ / "one.bmp"});
        ASSERT_EQ(one.status, 0) << one.err;
        separate = Added(separate, CsvCounts(Text("one.csv")));
    }
    const ChildOutcome run = RunProgram({"--stats", "--counts", dir_ / "sum.csv", "--sum", dir_ / "sum.bmp", "-"}, stream);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CsvCounts(Text("sum.csv")), separate);
    EXPECT_EQ(separate, expected);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7) << run.out;
    EXPECT_TRUE(run.out.starts_with("{\"file\":\"-\",\"format\":\"pnm\",\"width\":6,\"height\":4,")) << run.out;
}

// Bytes after a picture that begin no picture are an error with --sum: the
// pictures before them are counted and reported, the exit status is 1.
// One picture alone may be followed by anything but a picture.
TEST_F(MapToolSumTest, StrayBytesBetweenPicturesOnStandardInputAreRefused)
{
    const std::vector<Picture> pictures = EveryFormat();
    const Picture& png = pictures[1];
    const Picture& jpeg = pictures[2];
    const Picture& tiff = pictures.back();
    const auto joined = [](std::initializer_list<std::string> parts) {
        std::string all;
        for (const std::string& part : parts)
            all += part;
        return all;
    };
    const auto text = [](const Picture& p) { return std::string(p.file.begin(), p.file.end()); };
    const struct {
        const char* what;
        std::string stream;
        Counts counted;
        int lines;  // --stats lines of pictures
        const char* says;
    } cases[] = {
        {"a line end between two pictures", joined({text(png), "\n", text(jpeg)}), png.counts, 1,
         "standard input: 1 byte after picture 1 is not a picture"},
        {"text after the last", joined({text(png), text(tiff), "end\n"}), Added(png.counts, tiff.counts), 2,
         "standard input: 4 bytes after picture 2 are not a picture"},
    };
    for (const auto& c : cases) {
        const ChildOutcome run =
            RunProgram({"--stats", "--counts", dir_ / "sum.csv", "--sum", dir_ / "sum.bmp", "-"}, c.stream);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, std::string("chromaxis-map: ") + c.says + "\n") << c.what;
        EXPECT_EQ(CsvCounts(Text("sum.csv")), c.counted) << c.what;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.lines + 1) << c.what << ": " << run.out;
        EXPECT_NE(run.out.find("\"inputs\":1,\"counted\":1,"), std::string::npos) << c.what << ": " << run.out;
    }
    const ChildOutcome single = RunProgram({"-", dir_ / "one.bmp"}, joined({text(tiff), "\n"}));
    EXPECT_EQ(single.status, 0) << single.err;
}

TEST_F(MapToolSumTest, CountsFilesMergeAndRefuseOtherChannels)
{
    const std::vector<Picture> pictures = EveryFormat();
    const std::string a = Write(pictures[0].name, pictures[0].file);
    const std::string b = Write(pictures[1].name, pictures[1].file);
    const std::string c = Write(pictures[2].name, pictures[2].file);
    ASSERT_EQ(RunProgram({"--counts", dir_ / "a.csv", a, dir_ / "a.bmp"}).status, 0);
    ASSERT_EQ(RunProgram({"--counts", dir_ / "b.npy", b, dir_ / "b.bmp"}).status, 0);
    // Shards made of counts and pictures alike, merged again.
    const ChildOutcome run =
        RunProgram({"--counts", dir_ / "sum.npy", "--sum", dir_ / "sum.bmp", dir_ / "a.csv", dir_ / "b.npy", c});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(RunProgram({"--counts", dir_ / "sum.csv", "--sum", dir_ / "again.bmp", dir_ / "sum.npy"}).status, 0);
    EXPECT_EQ(CsvCounts(Text("sum.csv")), Added(Added(pictures[0].counts, pictures[1].counts), pictures[2].counts));
    EXPECT_EQ(ReadWholeFile(dir_ / "again.bmp"), ReadWholeFile(dir_ / "sum.bmp"));

    // NumPy reads what --counts writes, indexed [y][x].
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0) {
        const auto [x, y] = pictures[1].counts.begin()->first;
        const std::string out = dir_ / "numpy.txt";
        const std::string check = "/usr/bin/python3 -c 'import numpy, sys; a = numpy.load(sys.argv[1]); print(a.dtype, a.shape, "
                                  "int(a.sum()), int(a[" + std::to_string(y) + "][" + std::to_string(x) + "]))' " +
                                  (dir_ / "b.npy") + " > " + out;
        ASSERT_EQ(std::system(check.c_str()), 0);
        const Bytes said = ReadWholeFile(out);
        std::uint64_t total = 0;
        for (const auto& [cell, n] : pictures[1].counts)
            total += n;
        EXPECT_EQ(std::string(said.begin(), said.end()), "uint64 (256, 256) " + std::to_string(total) + " " +
                                                             std::to_string(pictures[1].counts.begin()->second) + "\n");
    } else {
        std::cout << "skipped numpy.load: python3 with numpy is not installed (./test installs python3-numpy)\n";
    }

    // Counts of other channels do not add up to this map.
    const ChildOutcome other = RunProgram({"--x", "red", "--sum", dir_ / "x.bmp", dir_ / "a.csv"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err,
              "chromaxis-map: " + (dir_ / "a.csv") + ": counts of blue,green cannot be added to a map of red,green\n");
}

TEST_F(MapToolSumTest, JobsGiveWhatOneJobGives)
{
    std::vector<std::string> inputs;
    for (int i = 0; i < 24; ++i) {
        const Bytes rows = Noise(3 * 64 * 48, static_cast<unsigned>(100 + i));
        inputs.push_back(Write("in" + std::to_string(i) + ".bmp", PlainBmp(64, 48, 24, rows).Build()));
    }
    inputs.push_back(dir_ / "missing.bmp");  // one failure, reported in its place
    const auto run = [&](const std::string& jobs) {
        std::vector<std::string> args = {"--stats", "--jobs", jobs, "--counts", dir_ / ("c" + jobs), "--out-dir",
                                         dir_ / ("maps" + jobs)};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return RunProgram(args);
    };
    const ChildOutcome one = run("1");
    const ChildOutcome two = run("2");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(two.out, one.out);
    EXPECT_EQ(two.err, one.err);
    for (int i = 0; i < 24; ++i) {
        const std::string name = "in" + std::to_string(i);
        EXPECT_EQ(ReadWholeFile(dir_ / ("maps2/" + name + ".map.bmp")), ReadWholeFile(dir_ / ("maps1/" + name + ".map.bmp")));
        EXPECT_EQ(ReadWholeFile(dir_ / ("c2/" + name + ".counts.csv")), ReadWholeFile(dir_ / ("c1/" + name + ".counts.csv")));
    }

    // The sum as well, with a failed input: reported, left out, the rest written.
    std::vector<std::string> sum = {"--stats", "--jobs", "2", "--sum", dir_ / "sum2.bmp"};
    sum.insert(sum.end(), inputs.begin(), inputs.end());
    const ChildOutcome summed = RunProgram(sum);
    EXPECT_EQ(summed.status, 1);
    EXPECT_NE(summed.out.find("{\"file\":null,\"inputs\":25,\"counted\":24,"), std::string::npos) << summed.out;
    EXPECT_TRUE(fs::exists(dir_ / "sum2.bmp"));
}

TEST_F(MapToolSumTest, ASignalDuringParallelJobsLeavesNoTemporaryFile)
{
    TBitmap large;
    large.Create(TPixelFormat::pf24bit, 2000, 1500);
    WriteBmpFile(large, dir_ / "large.bmp");
    std::vector<std::string> args = {"--jobs", "4", "--counts", dir_ / "counts", "--out-dir", dir_ / "maps"};
    for (int i = 0; i < 200; ++i) {
        const std::string name = dir_ / ("in" + std::to_string(i) + ".bmp");
        fs::copy_file(dir_ / "large.bmp", name);
        args.push_back(name);
    }
    bool sent = false;
    const ChildOutcome run = RunProgram(args, {}, 60, [&](pid_t pid) {
        if (!sent && fs::exists(dir_ / "maps") && !fs::is_empty(dir_ / "maps")) {
            kill(pid, SIGTERM);
            sent = true;
        }
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    for (const char* folder : {"maps", "counts"})
        for (const auto& entry : fs::directory_iterator(dir_ / folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " was left behind";
}

// Counts never wrap: a sum that would pass 2^64 - 1 (in a cell, or in the
// total that --stats gives) is not written, and says so.
TEST_F(MapToolSumTest, SumsPast64BitsAreRefusedAndNothingIsWrittenForThem)
{
    const std::string most = "18446744073709551615", half = "9223372036854775808";
    const Bytes rows = Noise(3 * 4 * 2, 5);
    const std::string picture = Write("p.bmp", PlainBmp(4, 2, 24, rows).Build());
    const auto csv = [&](const std::string& name, const std::string& lines) {
        const std::string text = "blue,green,count\n" + lines;
        return Write(name, Bytes(text.begin(), text.end()));
    };
    const std::string full = csv("full.csv", "0,0," + most + "\n");
    const std::string one = csv("one.csv", "0,0,1\n");
    const std::string otherCell = csv("other.csv", "1,0,1\n");
    const std::string halfA = csv("half-a.csv", "0,0," + half + "\n");
    const std::string halfB = csv("half-b.csv", "1,0," + half + "\n");
    const std::string almost = csv("almost.csv", "0,0,18446744073709551614\n");
    const std::string overItself = csv("over.csv", "0,0," + half + "\n1,0," + half + "\n");
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        std::string failed;  // the file named in the message, "" when all is written
        std::string counts;  // the sum's counts when written
    } cases[] = {
        {"one cell past 64 bits", {full, one}, "s.bmp", ""},
        {"every cell within, their total past 64 bits", {halfA, halfB}, "s.bmp", ""},
        {"counts and a picture past 64 bits", {full, picture}, "s.bmp", ""},
        {"every pixel there can be", {almost, otherCell}, "", "0,0,18446744073709551614\n1,0,1\n"},
        {"an input past 64 bits by itself is left out", {overItself, one}, "over.csv", "0,0,1\n"},
    };
    // One job adds every input to its own part of the sum; more add their parts at the end.
    for (const std::string jobs : {"1", "2", "3"}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + ", --jobs " + jobs;
            fs::remove(dir_ / "s.bmp");
            fs::remove(dir_ / "s.csv");
            std::vector<std::string> args = {"--jobs", jobs, "--stats", "--counts", dir_ / "s.csv", "--sum", dir_ / "s.bmp"};
            args.insert(args.end(), c.inputs.begin(), c.inputs.end());
            const ChildOutcome run = RunProgram(args);
            const bool summed = c.failed != "s.bmp";
            EXPECT_EQ(run.status, c.failed.empty() ? 0 : 1) << what << ": " << run.err;
            EXPECT_EQ(run.err, c.failed.empty() ? "" : "chromaxis-map: " + (dir_ / c.failed) + ": counts overflow 64 bits\n")
                << what;
            EXPECT_EQ(fs::exists(dir_ / "s.bmp"), summed) << what;
            EXPECT_EQ(fs::exists(dir_ / "s.csv"), summed) << what;
            // No summary line gives a total that is not there.
            EXPECT_EQ(run.out.find("\"file\":null") != std::string::npos, summed) << what << ": " << run.out;
            if (summed) {
                EXPECT_EQ(Text("s.csv"), "blue,green,count\n" + c.counts) << what;
            }
        }
    }
}

// Whatever planes and matrix --counts names in its header, the same map
// takes the file back as an input, and writes it again byte for byte. One
// case for each plane of x, so CTest spreads the 207 runs.
struct HeaderPlane {
    const char* name;
    bool usesMatrix;
};
constexpr HeaderPlane kHeaderPlanes[] = {{"blue", false},      {"green", false}, {"red", false},   {"luma", true},
                                         {"cb", true},         {"cr", true},     {"hue", false},   {"saturation", false},
                                         {"value", false},     {"lab-l", false}, {"lab-a", false}, {"lab-b", false}};

void PrintTo(const HeaderPlane& plane, std::ostream* out) { *out << plane.name; }

class EveryCountsHeader : public MapToolSumTest, public ::testing::WithParamInterface<HeaderPlane> {};

TEST_P(EveryCountsHeader, IsReadBackAsAnInput)
{
    const HeaderPlane& x = GetParam();
    for (const auto& y : kHeaderPlanes)
        for (const std::string matrix : {"bt601", "bt709"}) {
            if (matrix == "bt709" && !x.usesMatrix && !y.usesMatrix)
                continue;  // the same header as bt601
            const auto label = [&](const HeaderPlane& plane) {
                return std::string(plane.name) + (plane.usesMatrix && matrix == "bt709" ? "@bt709" : "");
            };
            const std::string header = label(x) + "," + label(y) + ",count";
            const std::string text = header + "\n3,4,5\n";
            const std::string in = Write("in.csv", Bytes(text.begin(), text.end()));
            const ChildOutcome run = RunProgram({"--x", x.name, "--y", y.name, "--matrix", matrix, "--counts",
                                                 dir_ / "out.csv", "--sum", "/dev/null", in});
            EXPECT_EQ(run.status, 0) << header << ": " << run.err;
            EXPECT_EQ(Text("out.csv"), text) << header;
            fs::remove(dir_ / "out.csv");
        }
}

INSTANTIATE_TEST_SUITE_P(MapToolSumTest, EveryCountsHeader, ::testing::ValuesIn(kHeaderPlanes),
                         [](const ::testing::TestParamInfo<HeaderPlane>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The README's recipe for shards: GNU parallel makes the counts of each
// shard, and one sum merges them.
TEST_F(MapToolSumTest, ShardsMadeByGnuParallelMergeIntoOneMap)
{
    if (std::system("parallel --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (./test installs it)";
    }
    Counts expected;
    std::vector<std::string> inputs;
    for (int i = 0; i < 10; ++i) {
        const Bytes rows = Noise(3 * 16 * 16, static_cast<unsigned>(200 + i));
        inputs.push_back(Write("photo" + std::to_string(i) + ".bmp", PlainBmp(16, 16, 24, rows).Build()));
        expected = Added(expected, CountBgr(rows.data(), 256));
    }
    const std::string recipe = "cd " + dir_.Path().string() + " && "
                               "ls photo*.bmp | parallel --will-cite -N 3 " + std::string(MapProgramPath()) +
                               " --jobs 1 --counts shard{#}.npy --sum /dev/null {} && " + MapProgramPath() +
                               " --counts all.csv --sum all.png shard*.npy";
    ASSERT_EQ(std::system(recipe.c_str()), 0) << recipe;
    EXPECT_EQ(CsvCounts(Text("all.csv")), expected);
    EXPECT_TRUE(fs::exists(dir_ / "shard4.npy"));
}


// Each job counts input after input into the same table: an input that
// fails after some of its pixels were counted (or a stream's picture that
// fails after the pictures before it) leaves none of them in the next
// input's counts, its --stats line or the sum.
TEST_F(MapToolSumTest, AFailedInputLeavesNoCountsInTheNextOrInTheSum)
{
    const Picture a = NoiseBmp("a.bmp", 8, 8, 61);
    const Picture b = NoisePng("b.png", 7, 5, 62);
    const Picture good = NoisePng("g.png", 6, 6, 63);
    Bytes cutBmp = NoiseBmp("cut.bmp", 16, 16, 64).file;
    cutBmp.resize(cutBmp.size() - 100);
    // Rows in many chunks, the last of which is cut off.
    const Bytes png = NoisePng("bad.png", 16, 16, 65, 100).file;
    const Bytes cutPng(png.begin(), png.end() - 40);
    const std::string half = "9223372036854775808";
    const std::string overItself = "blue,green,count\n0,0," + half + "\n1,0," + half + "\n";
    const struct {
        const char* what;
        std::string name;
        Bytes file;  // "-" reads `stream`
        std::string stream;
        std::vector<Counts> lines;  // the pictures counted, each with a line
    } cases[] = {
        {"a BMP cut short, counted and then refused", "cut.bmp", cutBmp, "", {a.counts, b.counts}},
        {"a PNG cut short in its image data", "cut.png", cutPng, "", {a.counts, b.counts}},
        {"counts past 64 bits by themselves", "over.csv", Bytes(overItself.begin(), overItself.end()), "",
         {a.counts, b.counts}},
        {"a picture cut short on standard input after one that is counted", "-", {},
         std::string(good.file.begin(), good.file.end()) + std::string(cutPng.begin(), cutPng.end()),
         {a.counts, good.counts, b.counts}},
    };
    for (const auto& c : cases) {
        const std::string failing = c.name == "-" ? "-" : Write(c.name, c.file);
        const ChildOutcome run = RunProgram({"--jobs", "1", "--stats", "--counts", dir_ / "sum.csv", "--sum",
                                             dir_ / "sum.bmp", Write(a.name, a.file), failing, Write(b.name, b.file)},
                                            c.stream);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        Counts kept;
        for (const Counts& counts : c.lines)
            kept = Added(kept, counts);
        EXPECT_EQ(CsvCounts(Text("sum.csv")), kept) << c.what;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << c.what << ": " << run.out;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(NumbersInLine(lines[i]), NumbersOf(c.lines[i])) << c.what << ", line " << i + 1;
        EXPECT_EQ(NumbersInLine(lines.back()), NumbersOf(kept)) << c.what << ", the sum's line";
    }
}

// Many small inputs of every kind a table meets (a few cells, more cells
// than it notes one by one, palette indices, one cell full many times over),
// with failures among them: one job or several, each input's --stats line
// gives its own pixels and the sum gives them all.
TEST_F(MapToolSumTest, ManySmallInputsGiveTheSameLinesAndSumOnAnyNumberOfJobs)
{
    std::vector<std::string> inputs;
    std::vector<std::optional<Counts>> each;  // none for an input that fails
    Counts expected;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        const unsigned seed = static_cast<unsigned>(300 + i);
        Picture p;
        if (i == 10) {
            inputs.push_back(dir_ / "missing.png");
            each.emplace_back();
            continue;
        }
        if (i == 21) {
            Bytes cut = NoiseBmp("cut.bmp", 16, 16, seed).file;
            cut.resize(cut.size() - 50);
            inputs.push_back(Write("cut.bmp", cut));
            each.emplace_back();
            continue;
        }
        if (i == 7) {
            // One colour: a cell far past 255.
            BmpBuilder flat = PlainBmp(32, 16, 8, Bytes(32 * 16, 200));
            flat.colourTable = GreyTable(256);
            p = {"flat.bmp", flat.Build(), {{{200, 200}, 32 * 16}}};
        } else if (i % 9 == 4) {
            p = NoiseBmp("large" + n + ".bmp", 120, 100, seed);
        } else if (i % 3 == 0) {
            p = NoisePng("p" + n + ".png", 9, 5, seed);
        } else if (i % 3 == 1) {
            p = PaletteBmp("p" + n + ".bmp", 8, 6, seed);
        } else {
            p = NoiseBmp("p" + n + ".bmp", 8, 4, seed);
        }
        inputs.push_back(Write(p.name, p.file));
        each.push_back(p.counts);
        expected = Added(expected, p.counts);
    }
    // Each input's line gives its own numbers, in the inputs' order, and
    // then the sum's line; each input's counts file holds its own counts.
    const auto checkLines = [&](const std::string& what, const std::string& out, const Counts* sum) {
        const std::vector<std::string> lines = Lines(out);
        std::size_t line = 0;
        for (std::size_t i = 0; i < each.size(); ++i) {
            if (!each[i])
                continue;
            ASSERT_LT(line, lines.size()) << what;
            EXPECT_NE(lines[line].find(inputs[i]), std::string::npos) << what << ": " << lines[line];
            EXPECT_EQ(NumbersInLine(lines[line]), NumbersOf(*each[i])) << what << ": " << inputs[i];
            ++line;
        }
        ASSERT_EQ(lines.size(), line + (sum != nullptr ? 1 : 0)) << what << ": " << out;
        if (sum != nullptr) {
            EXPECT_EQ(NumbersInLine(lines.back()), NumbersOf(*sum)) << what << ", the sum's line";
        }
    };
    ChildOutcome firstSum, firstMaps;
    for (const std::string jobs : {"1", "2", "3"}) {
        std::vector<std::string> args = {"--jobs", jobs, "--stats", "--counts", dir_ / ("sum" + jobs + ".csv"), "--sum",
                                         dir_ / ("sum" + jobs + ".bmp")};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ChildOutcome summed = RunProgram(args);
        EXPECT_EQ(summed.status, 1) << "--jobs " << jobs << ": " << summed.err;
        EXPECT_EQ(CsvCounts(Text("sum" + jobs + ".csv")), expected) << "--jobs " << jobs;
        checkLines("--sum, --jobs " + jobs, summed.out, &expected);

        args = {"--jobs", jobs, "--stats", "--counts", dir_ / ("counts" + jobs), "--out-dir", dir_ / ("maps" + jobs)};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ChildOutcome maps = RunProgram(args);
        EXPECT_EQ(maps.status, 1) << "--jobs " << jobs << ": " << maps.err;
        checkLines("--out-dir, --jobs " + jobs, maps.out, nullptr);
        for (std::size_t i = 0; i < each.size(); ++i) {
            if (each[i]) {
                const std::string stem = fs::path(inputs[i]).stem().string();
                EXPECT_EQ(CsvCounts(Text("counts" + jobs + "/" + stem + ".counts.csv")), *each[i]) << inputs[i];
            }
        }
        if (jobs == "1") {
            firstSum = summed;
            firstMaps = maps;
            continue;
        }
        EXPECT_EQ(summed.out, firstSum.out) << "--jobs " << jobs;
        EXPECT_EQ(summed.err, firstSum.err) << "--jobs " << jobs;
        EXPECT_EQ(maps.err, firstMaps.err) << "--jobs " << jobs;
        EXPECT_EQ(ReadWholeFile(dir_ / ("sum" + jobs + ".bmp")), ReadWholeFile(dir_ / "sum1.bmp")) << "--jobs " << jobs;
    }
}

}  // namespace
