// chromaxis-map on PNG, JPEG and WebP pictures, its scales, its numbers for
// scripts and its PNG outputs, through the real program; and the streamed
// map against the window's for every BMP the reader knows.
#include "tools/chromaxis-map/MapTool.h"

#include "BmpBuilder.h"
#include "Bombs.h"
#include "FileHelpers.h"
#include "JpegTestSupport.h"
#include "MapToolChild.h"
#include "PngBuilder.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "WebpTestSupport.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/PrepareDistributionMap.h"
#include "core/ByteSource.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Pixels as Blue, Green, Red, top row first.
using Pixels = std::vector<std::array<std::uint8_t, 3>>;

// The key is the y channel's value first and the x channel's second, so std::map orders the cells
// by row. A cell gets an entry when its first pixel is counted; cells no pixel falls in are
// absent, which makes size() the number of lit cells. The stats test relies on that.
std::map<std::pair<int, int>, std::uint64_t> CountCells(const Pixels& pixels, Channel x, Channel y)
{
    std::map<std::pair<int, int>, std::uint64_t> cells;  // (row, column)
    for (const auto& p : pixels)
        ++cells[{p[static_cast<std::size_t>(IndexOf(y))], p[static_cast<std::size_t>(IndexOf(x))]}];
    return cells;
}

// The scales, worked out here in long double from their definitions.
std::uint8_t Scaled(const std::string& scale, std::uint64_t n, std::uint64_t m)
{
    // Must come before the lower bound of 1 at the end: an empty cell stays 0, while a counted one
    // never does.
    if (n == 0)
        return 0;
    long double v = 0;
    // Clip ignores m: 97 pixels give 97, and 400 give 255.
    if (scale == "clip")
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(n, 255));
    // With n = 1 and m = 400, peak gives 0.64 and so 1, sqrt gives 255 x 0.05 = 12.75 and so 13,
    // and log gives 255 x 0.6931 / 5.9940 = 29.49 and so 29. At n = m all three reach 255.
    if (scale == "peak")
        v = 255.0L * n / m;
    else if (scale == "sqrt")
        v = 255.0L * std::sqrt(static_cast<long double>(n) / m);
    else
        v = 255.0L * std::log1p(static_cast<long double>(n)) / std::log1p(static_cast<long double>(m));
    // Adding 0.5 before floor rounds to the nearest whole number. The bound of 1 keeps a rare cell
    // visible: 1 pixel against a peak of 1000 comes to 0.255, which would round to 0 and look like
    // an empty cell.
    return static_cast<std::uint8_t>(std::max<long double>(1, std::floor(v + 0.5L)));
}

// The pixel bytes of the map BMP the tool should write: rows bottom up,
// 768 bytes each, only channel z set.
std::vector<std::uint8_t> ExpectedMapPixels(const Pixels& pixels, Channel x, Channel y, Channel z, const std::string& scale = "clip")
{
    // The offset of a cell counts rows from the bottom, since a BMP stores its last row first. For
    // a pixel of blue 1, green 2, red 3 with x blue, y green and z red, the cell is (2, 1) and its
    // byte is (255 - 2) * 768 + 3 * 1 + 2 = 194309.
    const auto cells = CountCells(pixels, x, y);
    // The peak has to be known before the first cell is written, because three of the four scales
    // divide by it.
    std::uint64_t largest = 0;
    for (const auto& [cell, n] : cells)
        largest = std::max(largest, n);
    std::vector<std::uint8_t> bytes(256 * 768, 0);
    for (const auto& [cell, n] : cells)
        bytes[std::size_t(255 - cell.first) * 768 + 3 * std::size_t(cell.second) + std::size_t(IndexOf(z))] = Scaled(scale, n, largest);
    return bytes;
}

// Drops the 54 bytes of the two BMP headers. A file of another size gives an empty vector, so the
// caller's comparison with 196608 expected bytes fails instead of reading past the end.
std::vector<std::uint8_t> MapPixelsOf(const std::vector<std::uint8_t>& bmp)
{
    if (bmp.size() != 54 + 256 * 768)
        return {};
    return {bmp.begin() + 54, bmp.end()};
}

// A PNG sample of `depth` bits as the reader widens or narrows it to 8.
std::uint8_t Eight(std::uint16_t v, int depth)
{
    // This is v * 255 / 65535 rounded to nearest, with both sides doubled so that the half stays
    // whole: 200 gives (102000 + 65535) / 131070 = 1, where plain division would give 0. The
    // largest product, 65535 * 510, still fits 32 bits.
    if (depth == 16)
        return static_cast<std::uint8_t>((std::uint32_t(v) * 510 + 65535) / 131070);
    // The division is exact for depths 1, 2, 4 and 8, since 255 is a multiple of 1, 3, 15 and 255:
    // a 4-bit 7 becomes 7 * 17 = 119. No rounding is needed here.
    return static_cast<std::uint8_t>(v * 255 / ((1 << depth) - 1));
}

// Makes a repeatable 13 x 7 picture. Thirteen pixels do not fill whole bytes at depths 1, 2 and 4,
// so those rows end in a partly used byte. Other tests depend on the total of 91 pixels, so a
// change of size here must be carried to their limits and statistics.
PngPicture MakePngPicture(int colourType, int depth, bool interlaced)
{
    PngPicture p;
    p.width = 13;
    p.height = 7;
    p.colourType = colourType;
    p.depth = depth;
    p.interlaced = interlaced;
    const int channels = p.Channels();
    // A palette holds at most 2^depth colours.
    const std::uint32_t top = colourType == 3 ? std::min(5u, (1u << depth) - 1) : (1u << depth) - 1;
    // The seed leaves out interlacing, so the interlaced and the plain picture of a type and depth
    // hold the same samples. std::mt19937 gives the same sequence on every platform.
    std::mt19937 random(static_cast<unsigned>(colourType * 100 + depth));
    for (int i = 0; i < p.width * p.height * channels; ++i)
        p.samples.push_back(static_cast<std::uint16_t>(i % 3 == 0 ? random() % (top + 1) : (i * 37u) % (top + 1)));
    if (colourType == 3) {
        // The sixth colour repeats the first, so two different indexes have to be counted in one
        // cell. The resize keeps the palette in step with the largest index: 2 colours at depth 1,
        // 4 at depth 2 and 6 at depths 4 and 8.
        p.palette.assign({{10, 20, 30}, {200, 20, 30}, {10, 250, 30}, {0, 0, 0}, {255, 255, 255}, {10, 20, 30}});
        p.palette.resize(top + 1);
    }
    return p;
}

// Works out what the reader should see in a picture, without going through a PNG file. One step of
// the loop is one pixel of `channels` samples; alpha, the last sample of types 4 and 6, is skipped
// over, so it has no influence on the expected map.
Pixels PngPixels(const PngPicture& p)
{
    Pixels pixels;
    const int channels = p.Channels();
    for (std::size_t i = 0; i < p.samples.size(); i += std::size_t(channels)) {
        const std::uint16_t* s = &p.samples[i];
        // The sample is an index here, not a brightness, so it is looked up as it stands; passing
        // it through Eight would scale it.
        if (p.colourType == 3) {
            const auto& rgb = p.palette[s[0]];
            pixels.push_back({rgb[2], rgb[1], rgb[0]});
        } else if (p.colourType == 0 || p.colourType == 4) {
            const std::uint8_t g = Eight(s[0], p.depth);
            pixels.push_back({g, g, g});
        } else {
            pixels.push_back({Eight(s[2], p.depth), Eight(s[1], p.depth), Eight(s[0], p.depth)});
        }
    }
    return pixels;
}

// Takes the expected pixels from a decode of the same file, since JPEG is lossy and the pixels it
// was made from would not match exactly.
Pixels JpegPixels(const std::vector<std::uint8_t>& file)
{
    int components = 0;
    // PlainDecode also sets `components`, which the loop below uses as its step, so it has to run
    // first.
    const std::vector<std::uint8_t> decoded = PlainDecode(file, components);
    Pixels pixels;
    // A grey sample is repeated into all three channels; colour samples arrive as Red, Green, Blue
    // and are turned round to the order of Pixels.
    for (std::size_t i = 0; i < decoded.size(); i += std::size_t(components))
        pixels.push_back(components == 1 ? std::array{decoded[i], decoded[i], decoded[i]}
                                         : std::array{decoded[i + 2], decoded[i + 1], decoded[i]});
    return pixels;
}

// Blue, Green, Red bytes as pixels.
Pixels AsPixels(const std::vector<std::uint8_t>& bgr)
{
    Pixels pixels;
    // Takes whole triples, so one or two bytes left at the end are ignored. Rows must follow each
    // other without padding, or the colours after the first row would shift.
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3)
        pixels.push_back({bgr[i], bgr[i + 1], bgr[i + 2]});
    return pixels;
}

// A 24-bit BMP of the given pixels in one row.
std::string WriteBmpRow(const TTempDir& dir, const std::string& name, const Pixels& pixels)
{
    TBitmap picture;
    // With a height of 1 the row order of the file cannot matter, and the n-th pixel given is the
    // n-th in the picture. Tests that need exact counts per colour use this.
    picture.Create(TPixelFormat::pf24bit, static_cast<int>(pixels.size()), 1);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::copy(pixels[i].begin(), pixels[i].end(), picture.ScanLine(0) + 3 * i);
    WriteBmpFile(picture, dir / name);
    return dir / name;
}

// libspng's own decode of a PNG file to RGB rows.
std::vector<std::uint8_t> DecodePng(const std::vector<std::uint8_t>& png, std::uint32_t& width, std::uint32_t& height)
{
    // A second opinion on the tool's PNG files, made with the library directly. A failed step
    // gives an empty vector, which callers catch by comparing sizes.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    // Zeroed because it is read even when spng_get_ihdr fails; width and height are then 0.
    spng_ihdr header{};
    std::vector<std::uint8_t> rgb;
    std::size_t size = 0;
    // The && matters: the size is asked for after the header has been read, and the decode below
    // runs with a buffer of exactly that size.
    if (spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
        rgb.resize(size);
        if (spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0) != 0)
            rgb.clear();
    }
    spng_ctx_free(ctx);
    width = header.width;
    height = header.height;
    return rgb;
}

// A flat JSON object of strings and whole numbers, as --stats writes it;
// anything else fails the test.
std::map<std::string, std::string> ParseJsonObject(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    // Records a failure without leaving the function, as ADD_FAILURE is not fatal. Moving i to the
    // end of the line stops the loops that test i against line.size(), and the empty string lets
    // callers return the result directly.
    auto fail = [&](const char* why) {
        ADD_FAILURE() << why << " at " << i << " in " << line;
        i = line.size();
        return std::string();
    };
    // Reads one quoted string from the opening quote at i and leaves i just past the closing one.
    // It serves both keys and values.
    auto string = [&]() -> std::string {
        if (i >= line.size() || line[i] != '"')
            return fail("string expected");
        std::string text;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            // JSON allows no raw characters below 0x20 in a string. A tab in a file name must
            // therefore arrive escaped, and a raw one is a failure here.
            if (static_cast<unsigned char>(line[i]) < 0x20)
                return fail("raw control character");
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            // If the backslash is the last character of the line, this reads the null that ends a
            // std::string; the table below does not hold it, so that case fails as a bad escape.
            const char e = line[++i];
            if (e == 'u') {
                const unsigned code = static_cast<unsigned>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
                i += 4;
                if (code < 0x80)
                    text += static_cast<char>(code);
                else
                    text += "?";
            } else {
                const std::map<char, char> simple = {{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'}, {'f', '\f'}};
                if (!simple.contains(e))
                    return fail("bad escape");
                text += simple.at(e);
            }
        }
        if (i >= line.size())
            return fail("unterminated string");
        ++i;
        return text;
    };
    if (line.empty() || line[0] != '{')
        return fields;
    // Each turn takes a key, a colon, a value and a comma if there is one. The position is moved
    // inside the body, which is why the loop has no step of its own.
    for (i = 1; i < line.size() && line[i] != '}';) {
        const std::string key = string();
        if (i >= line.size() || line[i++] != ':') {
            fail("':' expected");
            break;
        }
        if (i < line.size() && line[i] == '"') {
            fields[key] = string();
        } else {
            // Numbers are kept as their digits, so callers compare with text such as "301". A
            // sign, a fraction or a word such as true starts or leaves something that is not a
            // digit and ends in a failure.
            const std::size_t start = i;
            while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
                ++i;
            if (i == start)
                fail("value expected");
            fields[key] = line.substr(start, i - start);
        }
        if (i < line.size() && line[i] == ',')
            ++i;
    }
    EXPECT_EQ(line.substr(std::min(i, line.size())), "}") << line;
    return fields;
}

// GoogleTest constructs the fixture anew for each test, so files written through dir_ belong to
// one test. Within a test, names such as in.png and map.bmp are used again from case to case,
// which is why the checks of the exit status come before a map is read.
class MapToolFormatsTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        WriteWholeFile(dir_ / name, bytes);
        return dir_ / name;
    }
    TTempDir dir_;
};

// Goes through the 15 pairs of colour type and depth that PNG permits, plain and interlaced, 30
// runs in all. The axes differ from the defaults of blue, green and red, so a mix-up of channels
// would show in the map.
TEST_F(MapToolFormatsTest, PngOfEveryColourTypeAndDepthGivesTheMapOfItsPixels)
{
    const std::pair<int, std::vector<int>> kinds[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}},
    };
    for (const auto& [type, depths] : kinds)
        for (const int depth : depths)
            for (const bool interlaced : {false, true}) {
                const std::string how = "type " + std::to_string(type) + " depth " + std::to_string(depth)
                                        + (interlaced ? " interlaced" : "");
                const PngPicture picture = MakePngPicture(type, depth, interlaced);
                const std::string input = Write("in.png", BuildPng(picture));
                const ChildOutcome run = RunProgram({"--x", "red", "--y", "green", "--z", "blue", input, dir_ / "map.bmp"});
                // Fatal on purpose: after a failed run map.bmp could still be the one from the
                // case before.
                ASSERT_EQ(run.status, 0) << how << ": " << run.err;
                EXPECT_EQ(MapPixelsOf(ReadWholeFile(dir_ / "map.bmp")), ExpectedMapPixels(PngPixels(picture), Channel::Red, Channel::Green, Channel::Blue)) << how;
            }
}

// Covers subsampled and full chroma, a progressive file, grey, and RGB stored without conversion.
// Sizes such as 61 x 29 and 33 x 35 are not multiples of the 16-pixel blocks, so the decoder's
// handling of cut blocks at the right and lower edges counts too.
TEST_F(MapToolFormatsTest, JpegGivesTheMapOfLibjpegsOwnDecode)
{
    struct Case { const char* name; JpegRecipe recipe; };
    const Case cases[] = {
        {"colour 4:2:0", {61, 29, JCS_RGB, JCS_YCbCr, 2, 2, false, 0}},
        {"colour 4:4:4", {40, 17, JCS_RGB, JCS_YCbCr, 1, 1, false, 0}},
        {"colour 4:2:2 progressive", {33, 35, JCS_RGB, JCS_YCbCr, 2, 1, true, 0}},
        {"grey", {50, 20, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false, 0}},
        {"stored as RGB", {24, 24, JCS_RGB, JCS_RGB, 1, 1, false, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = MakeJpeg(c.recipe);
        const std::string input = Write("in.jpg", file);
        const ChildOutcome run = RunProgram({input, dir_ / "map.bmp"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(MapPixelsOf(ReadWholeFile(dir_ / "map.bmp")), ExpectedMapPixels(JpegPixels(file), Channel::Blue, Channel::Green, Channel::Red)) << c.name;
        // Standard input streams it alike.
        ASSERT_EQ(RunProgram({"-", dir_ / "stdin.bmp"}, Text(ReadWholeFile(input))).status, 0) << c.name;
        // The two outputs are compared as whole files, headers included, so the way the bytes
        // arrive may not change anything in the map.
        EXPECT_EQ(ReadWholeFile(dir_ / "stdin.bmp"), ReadWholeFile(dir_ / "map.bmp")) << c.name;
    }
}

TEST_F(MapToolFormatsTest, WebpGivesTheMapOfLibwebpsOwnDecode)
{
    // Serves three times: as the lossless input, as the source of its expected pixels, and as the
    // first frame of the animation.
    const std::vector<std::uint8_t> alpha = WebpTestPixels(20, 14, 4, 2);
    struct Case { const char* name; std::vector<std::uint8_t> file; Pixels pixels; };
    // Encoded once and kept, so that the tool and the reference decode work on the same bytes.
    const std::vector<std::uint8_t> lossy = EncodeWebp(WebpTestPixels(41, 23, 3, 1), 41, 23, 3, false);
    // The lossy picture is checked against a decode, the lossless one against the pixels it was
    // made from. The animation holds two different frames and expects the first; a tool that
    // counted both, or the last, would fail.
    const Case cases[] = {
        {"lossy", lossy, AsPixels(PlainDecodeWebp(lossy))},
        {"lossless with alpha", EncodeWebp(alpha, 20, 14, 4, true), AsPixels(WithoutAlpha(alpha))},
        {"animation", EncodeAnimation({alpha, WebpTestPixels(20, 14, 4, 3)}, 20, 14), AsPixels(WithoutAlpha(alpha))},
    };
    for (const Case& c : cases) {
        const std::string input = Write("in.webp", c.file);
        const ChildOutcome run = RunProgram({input, dir_ / "map.bmp"});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(MapPixelsOf(ReadWholeFile(dir_ / "map.bmp")), ExpectedMapPixels(c.pixels, Channel::Blue, Channel::Green, Channel::Red)) << c.name;
        ASSERT_EQ(RunProgram({"-", dir_ / "stdin.bmp"}, Text(ReadWholeFile(input))).status, 0) << c.name;
        EXPECT_EQ(ReadWholeFile(dir_ / "stdin.bmp"), ReadWholeFile(dir_ / "map.bmp")) << c.name;
    }
}

// Each file is tried as a map, with and without --lenient, and as a conversion. All of these must
// end with status 1, a message that names the file and the reason, and no output left behind.
TEST_F(MapToolFormatsTest, DamagedAndRefusedFilesSayWhyAndLeaveNoMap)
{
    std::vector<std::uint8_t> png = BuildPng(MakePngPicture(2, 8, false));
    // The header chunk's CRC takes offsets 29 to 32, after 8 bytes of signature, 4 of length, 4 of
    // type and 13 of data. Offset 29 is the first of the four, and changing one of them is enough
    // to make the check fail.
    std::vector<std::uint8_t> badCrc = png;
    badCrc[29] ^= 0xFF;  // the last byte of the header's CRC
    const std::vector<std::uint8_t> cutPng(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    const std::vector<std::uint8_t> jpeg = MakeJpeg({32, 32, JCS_RGB, JCS_YCbCr, 2, 2, false, 0});
    // Twenty bytes are too few for the start marker and a three-component frame header, which take
    // 2 + 19, so the picture's size cannot be known.
    const std::vector<std::uint8_t> cutJpeg(jpeg.begin(), jpeg.begin() + 20);
    const std::vector<std::uint8_t> webp = EncodeWebp(WebpTestPixels(16, 16, 3, 1), 16, 16, 3, false);
    // The RIFF header at the front still states the full length, which the shortened file does not
    // reach.
    const std::vector<std::uint8_t> cutWebp(webp.begin(), webp.end() - 10);
    // A small progressive file whose frame header claims 16384 x 16384 pixels.
    std::vector<std::uint8_t> hugeClaim = MakeJpeg({16, 16, JCS_RGB, JCS_YCbCr, 1, 1, true, 0});
    // 0xFF 0xC2 starts the frame header of a progressive JPEG. The bound i + 8 keeps the last byte
    // written below inside the file.
    for (std::size_t i = 0; i + 8 < hugeClaim.size(); ++i)
        if (hugeClaim[i] == 0xFF && hugeClaim[i + 1] == 0xC2) {
            // After the marker come two bytes of length and one of precision, then the height at i
            // + 5 and the width at i + 7, high byte first. 0x40 0x00 is 16384 for both.
            hugeClaim[i + 5] = hugeClaim[i + 7] = 0x40;
            hugeClaim[i + 6] = hugeClaim[i + 8] = 0;
            break;
        }
    struct Case { const char* name; std::vector<std::uint8_t> bytes; const char* says; };
    // The 1536 MiB in the last case is 16384 x 16384 pixels x 3 components x 2 bytes for each
    // coefficient, which a progressive file needs held until its last scan.
    const Case cases[] = {
        {"bad CRC", badCrc, "damaged PNG file: "},
        {"PNG cut short", cutPng, "damaged PNG file: "},
        {"PNG signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "damaged PNG file: "},
        {"JPEG header cut short", cutJpeg, "damaged JPEG file: "},
        {"WebP cut short", cutWebp, "damaged WebP file: cut short"},
        {"progressive JPEG claiming too much", hugeClaim, "jpeg picture of 16384 x 16384 pixels needs 1536 MiB"},
    };
    for (const Case& c : cases) {
        const std::string input = Write("bad", c.bytes);
        // --lenient must not change the outcome: damage of these kinds and the memory limit are
        // refused either way.
        for (const bool lenient : {false, true}) {
            std::vector<std::string> args = {input, dir_ / "map.bmp"};
            if (lenient)
                args.insert(args.begin(), "--lenient");
            const ChildOutcome run = RunProgram(args);
            EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
            // The messages are compared from their start, since some cases give no more than the
            // beginning of the reason in `says`.
            EXPECT_TRUE(run.err.starts_with("chromaxis-map: " + input + ": " + c.says)) << c.name << ": " << run.err;
            EXPECT_FALSE(fs::exists(dir_ / "map.bmp")) << c.name;
        }
        EXPECT_EQ(RunProgram({"--convert", input, dir_ / "c.png"}).status, 1) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "c.png")) << c.name;
    }
}

// Small files that claim huge pictures are refused from their headers, at
// once and in little memory; --max-pixels moves the edge and 0 lifts it.
TEST_F(MapToolFormatsTest, TheBudgetRefusesHugeClaimsFromTheirHeaders)
{
    const auto rle8 = [](int width, int height) {
        // In RLE8 a pair of zeros ends a line and draws nothing, so these 1000 bytes are 500 line
        // ends. RLE data may leave pixels out, which is how a file this small can claim a picture
        // of any size without being cut short.
        BmpBuilder b = PlainBmp(width, height, 8, std::vector<std::uint8_t>(1000, 0));
        b.pixels.insert(b.pixels.end(), {0, 1});  // runs of nothing, then the end of the picture
        b.biCompression = 1;
        b.colourTable = GreyTable(2);
        return b.Build();
    };
    // Its 91 pixels are also the edge for two cases below: --max-pixels 91 lets it through and 90
    // does not.
    const std::vector<std::uint8_t> small = BuildPng(MakePngPicture(2, 8, false));  // 13 x 7 pixels
    std::vector<std::uint8_t> hugePng = small;
    // The header claims 20000 x 20000; its CRC is made again so only the size is wrong.
    const std::uint8_t claim[] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
    // Width and height are the first two fields of the header chunk's data, at offsets 16 and 20,
    // in big-endian order: 0x4E20 is 20000.
    std::copy(std::begin(claim), std::end(claim), hugePng.begin() + 16);
    // A chunk's CRC covers its type and data but not its length, hence 4 + 13 = 17 bytes from
    // offset 12. It must be taken after the new size is in place, or the file would be refused for
    // its CRC and not for its size.
    const std::uint32_t crc = png_builder::Crc(hugePng.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    // 268435456 is 16384 x 16384, so that size just passes the pixel limit and one more column,
    // 16385 x 16384, does not.
    const std::string over = " is over the limit of 268435456 pixels; --max-pixels changes it\n";
    // 1048576 is 2^20. This limit is on the width alone: a single row of 2097153 pixels is far
    // below the pixel limit and is still refused.
    const std::string wide = " is wider than the limit of 1048576 pixels; only --max-pixels 0 lifts it\n";
    std::vector<std::uint8_t> widePng = small;
    // 0x00200001 is 2^21 + 1 = 2097153, on a height of 1.
    const std::uint8_t wideClaim[] = {0, 0x20, 0, 0x01, 0, 0, 0, 1};
    std::copy(std::begin(wideClaim), std::end(wideClaim), widePng.begin() + 16);
    const std::uint32_t wideCrc = png_builder::Crc(widePng.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        widePng[29 + i] = static_cast<std::uint8_t>(wideCrc >> (24 - 8 * i));
    // A header with no pixel data after it. The size passes or fails the budget by the width
    // alone; when it passes, the reader finds 0 of the 16384 x 16384 x 3 = 805306368 bytes.
    const auto kPpmBomb = [](int width) {
        const std::string header = "P6\n" + std::to_string(width) + " 16384\n255\n";
        return std::vector<std::uint8_t>(header.begin(), header.end());
    };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::uint8_t> bytes;
        // Also chooses what is made: with --convert, the name's ending selects PNG or BMP.
        std::string output;
        std::string says;  // "" for a map made
    };
    // The cases come in pairs on either side of an edge: 16385 x 16384 with the default and with
    // the limit lifted, 91 and 90 pixels, memory of 1K and 100 bytes for a picture that needs 156.
    // Moving a limit in the tool means changing the numbers in both `says` and these pairs.
    const Case cases[] = {
        {"RLE claiming 1 x 2^30, mapped", {}, rle8(1, 1 << 30), "map.bmp", "bmp picture of 1 x 1073741824 pixels" + over},
        {"RLE claiming 2^30 x 1, to PNG", {"--convert"}, rle8(1 << 30, 1), "c.png",
         "bmp picture of 1073741824 x 1 pixels" + over},
        {"PNG claiming 20000 x 20000", {}, hugePng, "map.bmp", "png picture of 20000 x 20000 pixels" + over},
        {"one pixel past the default", {}, rle8(16385, 16384), "map.bmp", "bmp picture of 16385 x 16384 pixels" + over},
        {"the same, the limit lifted", {"--max-pixels", "0"}, rle8(16385, 16384), "map.bmp", ""},
        // Rows past 2^20 pixels, in every format; only lifting the pixel limit lifts it.
        {"BMP a row wider than the limit", {}, rle8((1 << 21) + 1, 1), "map.bmp",
         "bmp picture of 2097153 x 1 pixels" + wide},
        {"PNG a row wider than the limit", {}, widePng, "map.bmp", "png picture of 2097153 x 1 pixels" + wide},
        {"the same BMP, a higher pixel limit", {"--max-pixels", "5000000"}, rle8((1 << 21) + 1, 1), "map.bmp",
         "bmp picture of 2097153 x 1 pixels" + wide},
        {"the same BMP, converted", {"--convert"}, rle8((1 << 21) + 1, 1), "c.bmp",
         "bmp picture of 2097153 x 1 pixels" + wide},
        {"the same BMP, the limit lifted", {"--max-pixels", "0"}, rle8((1 << 21) + 1, 1), "map.bmp", ""},
        {"at a limit set lower", {"--max-pixels", "91"}, small, "map.bmp", ""},
        {"past a limit set lower", {"--max-pixels", "90"}, small, "map.bmp",
         "png picture of 13 x 7 pixels is over the limit of 90 pixels; --max-pixels changes it\n"},
        {"PPM claiming 16385 x 16384", {}, kPpmBomb(16385), "map.bmp", "pnm picture of 16385 x 16384 pixels" + over},
        // Within the budget: read a row at a time, so its few bytes are found cut short.
        {"PPM of 20 bytes claiming 16384 x 16384", {}, kPpmBomb(16384), "map.bmp",
         "damaged PNM file: pixel data cut short (0 of 805306368 bytes)\n"},
        // The memory its reading would hold, whatever the file's size.
        {"lossless WebP of 44 bytes claiming 16384 x 16384", {}, bombs::LosslessWebp(16384, 16384), "map.bmp",
         "webp picture of 16384 x 16384 pixels needs 1793 MiB, over the memory limit of 512 MiB; --max-memory changes it\n"},
        // Converted, it is decoded straight into the picture: no canvas beside it.
        {"the same, converted", {"--convert"}, bombs::LosslessWebp(16384, 16384), "c.bmp",
         "webp picture of 16384 x 16384 pixels needs 1025 MiB, over the memory limit of 512 MiB; --max-memory changes it\n"},
        {"progressive JPEG claiming 16384 x 16384, a limit set lower", {"--max-memory", "100M"},
         bombs::ProgressiveJpeg(16384, 16384), "map.bmp",
         "jpeg picture of 16384 x 16384 pixels needs 768 MiB, over the memory limit of 100 MiB; --max-memory changes it\n"},
        {"interlaced PNG within a limit set lower", {"--max-memory", "1K"}, BuildPng(MakePngPicture(2, 8, true)),
         "map.bmp", ""},
        {"interlaced PNG past a limit set lower", {"--max-memory", "100"}, BuildPng(MakePngPicture(2, 8, true)),
         "map.bmp", "png picture of 13 x 7 pixels needs 156 bytes, over the memory limit of 100 bytes; --max-memory changes it\n"},
        {"a progressive JPEG, the limit lifted", {"--max-memory", "0"}, MakeJpeg({64, 48, JCS_RGB, JCS_YCbCr, 2, 2, true}),
         "map.bmp", ""},
    };
    for (const Case& c : cases) {
        const std::string input = Write("claim", c.bytes);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {input, dir_ / c.output});
        const ChildOutcome run = RunProgram(args, {}, 20);
        // Checked first, because the status and message of a run that was stopped would say
        // nothing about the refusal.
        ASSERT_FALSE(run.timedOut) << c.name;
        if (c.says.empty()) {
            EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        } else {
            EXPECT_EQ(run.status, 1) << c.name;
            // The whole of the error output is compared, so an extra line fails as well.
            EXPECT_EQ(run.err, "chromaxis-map: " + input + ": " + c.says) << c.name;
            EXPECT_FALSE(fs::exists(dir_ / c.output)) << c.name;
        }
        // The program and its libraries, sanitizers included, but no picture.
        EXPECT_LT(run.peakKiB, 128 * 1024) << c.name;
        // Cases that succeed leave a map.bmp, which would make the next refusal's check for a
        // missing file fail.
        fs::remove(dir_ / c.output);
    }

    // The same on standard input.
    const std::vector<std::uint8_t> ppm = kPpmBomb(16384);
    const ChildOutcome streamed = RunProgram({"-", dir_ / "map.bmp"}, std::string(ppm.begin(), ppm.end()), 20);
    // There is no path to name here, so the message says "standard input" instead; the reason is
    // the same as for the file.
    EXPECT_EQ(streamed.err, "chromaxis-map: standard input: damaged PNM file: pixel data cut short (0 of 805306368 bytes)\n");
    EXPECT_LT(streamed.peakKiB, 128 * 1024);

    // Jobs share one budget: two bombs at once are each refused alone.
    const std::string a = Write("a.webp", bombs::LosslessWebp(16384, 16384));
    const std::string b = Write("b.webp", bombs::AnimatedWebp(16384, 16384));
    const ChildOutcome run = RunProgram({"--jobs", "2", "--sum", dir_ / "sum.bmp", a, b}, {}, 20);
    EXPECT_EQ(run.status, 1) << run.err;
    // Searched for rather than compared whole: with two jobs the order of the messages is not
    // something to rely on. Both inputs must be named, so the refusal of one may not hide the
    // other.
    EXPECT_NE(run.err.find(a + ": webp picture of 16384 x 16384 pixels needs"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(b + ": webp picture of 16384 x 16384 pixels needs"), std::string::npos) << run.err;
    EXPECT_LT(run.peakKiB, 128 * 1024);
}

// RLE data whose runs go past their row or the picture, or whose deltas move
// past it (as the BMP Suite's bad RLE files do), are damage to the tool, with
// --lenient taken as the window takes them, clipped; data that stay inside
// are read as before.
TEST_F(MapToolFormatsTest, RleRunsPastTheRowOrThePictureAreDamage)
{
    using Data = std::vector<std::uint8_t>;
    const auto rle = [](int bits, int width, int height, Data data) {
        BmpBuilder b = PlainBmp(width, height, bits, std::move(data));
        // For compressed data the header has to state the number of bytes, which cannot be worked
        // out from width and height. It is taken from the builder after the data has been moved
        // in.
        b.biSizeImage = static_cast<std::uint32_t>(b.pixels.size());
        // 1 and 2 are the BMP codes for RLE8 and RLE4. The colour table follows the same choice,
        // with 256 or 16 greys.
        b.biCompression = bits == 8 ? 1 : 2;
        b.colourTable = GreyTable(1 << bits);
        return b.Build();
    };
    // To read the data below: a pair of count and value is a run; 0 0 ends a line, 0 1 ends the
    // picture, 0 2 is a delta followed by the steps along the row and across rows, and 0 with 3 or
    // more is that many literal pixels, padded to an even number of bytes. In RLE4 a byte holds
    // two pixels.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string says;  // "" for a map made
    };
    // Rows in the messages count from 1 in the order of the data. In the first case a run of 5
    // meets a row of 4. A delta may land exactly on the row's end, as with 0 2 4 0 at width 4, but
    // not at 2 + 3 = 5. An RLE4 run of 4 on a width of 3 passes, because the extra pixel is the
    // unused half of the last byte; a run of 6 goes past that byte.
    const Case cases[] = {
        {"RLE8, a run past the row", rle(8, 4, 2, {5, 7, 0, 0, 4, 9, 0, 1}), "RLE data run past the end of row 1"},
        {"RLE8, literal pixels past the row", rle(8, 4, 2, {4, 9, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1}),
         "RLE data run past the end of row 2"},
        {"RLE8, a delta past the last row", rle(8, 4, 2, {0, 2, 1, 3, 2, 7, 0, 1}), "an RLE delta moves past the picture"},
        {"RLE8, a delta past the row's end", rle(8, 4, 2, {2, 7, 0, 2, 3, 0, 0, 1}), "an RLE delta moves past the picture"},
        {"RLE8, runs after the last row", rle(8, 4, 1, {4, 7, 0, 0, 4, 9, 0, 1}), "RLE data run past the last row"},
        {"RLE4, a run past the row", rle(4, 3, 2, {6, 0x12, 0, 0, 0, 1}), "RLE data run past the end of row 1"},
        {"RLE4, literal pixels past the row", rle(4, 4, 1, {0, 6, 0x12, 0x34, 0x56, 0, 0, 1}),
         "RLE data run past the end of row 1"},
        // Inside the picture: no damage.
        {"RLE8, rows ended by line ends", rle(8, 4, 2, {4, 7, 0, 0, 4, 9, 0, 0, 0, 1}), ""},
        {"RLE8, a delta to the row's end", rle(8, 4, 2, {0, 2, 4, 0, 0, 0, 4, 9, 0, 1}), ""},
        {"RLE4, a run filling the byte past an odd width", rle(4, 3, 1, {4, 0x12, 0, 1}), ""},
    };
    for (const Case& c : cases) {
        const std::string input = Write("rle.bmp", c.file);
        TBitmap window;
        // Holds the good and the bad files alike to the window's reader, which must not throw; the
        // differences tested below belong to the tool.
        EXPECT_NO_THROW(ReadBmp(c.file, window)) << c.name << ": the window reads it";
        // A single map and a sum must judge the data in the same way, with the same message and
        // status.
        for (const bool sum : {false, true}) {
            const std::vector<std::string> args =
                sum ? std::vector<std::string>{"--sum", dir_ / "map.bmp", input} : std::vector<std::string>{input, dir_ / "map.bmp"};
            const ChildOutcome run = RunProgram(args);
            if (c.says.empty()) {
                EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
                // Data that stay inside the picture must not even cause a warning.
                EXPECT_EQ(run.err, "") << c.name;
            } else {
                EXPECT_EQ(run.status, 1) << c.name;
                EXPECT_EQ(run.err, "chromaxis-map: " + input + ": " + c.says + "\n") << c.name;
            }
            fs::remove(dir_ / "map.bmp");
        }
        // The rest is about damage; a good file has no message to look for.
        if (c.says.empty())
            continue;
        const ChildOutcome lenient = RunProgram({"--lenient", input, dir_ / "map.bmp"});
        EXPECT_EQ(lenient.status, 0) << c.name;
        // The same reason as without the option, now as a warning with status 0.
        EXPECT_EQ(lenient.err, "chromaxis-map: " + input + ": warning: " + c.says + "; taken as it is (--lenient)\n") << c.name;
        // Standard input, where the picture is taken up to its extent first.
        const ChildOutcome streamed = RunProgram({"-", dir_ / "map.bmp"}, std::string(c.file.begin(), c.file.end()));
        EXPECT_EQ(streamed.status, 1) << c.name;
        EXPECT_EQ(streamed.err, "chromaxis-map: standard input: " + c.says + "\n") << c.name;
        // Removes the map that the lenient run made, so the next file starts without one.
        fs::remove(dir_ / "map.bmp");
    }
}

// A size that cannot be read is a mistake in the command, status 2, unlike a refused picture,
// which gives 1. An interlaced PNG is used because its reading is measured against the memory
// limit.
TEST_F(MapToolFormatsTest, MaxMemoryTakesASizeInBytesKOrMOrG)
{
    const std::string in = Write("in.png", BuildPng(MakePngPicture(2, 8, true)));
    for (const char* size : {"lots", "-1", "1.5G", "12X", ""}) {
        const ChildOutcome run = RunProgram({"--max-memory", size, in, dir_ / "map.bmp"}, {}, 20);
        EXPECT_EQ(run.status, 2) << size;
        EXPECT_TRUE(run.err.starts_with("chromaxis-map: --max-memory ")) << size << ": " << run.err;
    }
    // Covers capital and small suffixes, plain bytes, and 0, which lifts the limit. The other
    // sizes are far above the 156 bytes this picture needs, so status 0 shows that the number was
    // understood.
    for (const char* size : {"512M", "2g", "4096K", "1000000", "0"})
        EXPECT_EQ(RunProgram({"--max-memory", size, in, dir_ / "map.bmp"}, {}, 20).status, 0) << size;
}

TEST_F(MapToolFormatsTest, EveryScaleGivesItsValueOfTheExactCount)
{
    // Cells of 1, 2, 3, 10, 97 and 400 pixels: below and above 255.
    Pixels pixels;
    // The peak is 400 for the whole test. For the cell of 97 that makes 97 with clip, 255 x 97 /
    // 400 = 61.8 and so 62 with peak, 126 with sqrt and 195 with log, so the four scales cannot be
    // confused with each other.
    const std::pair<std::array<std::uint8_t, 3>, int> cells[] = {
        {{1, 2, 3}, 1}, {{4, 5, 6}, 2}, {{7, 8, 9}, 3}, {{100, 200, 0}, 10}, {{255, 0, 0}, 97}, {{0, 255, 255}, 400},
    };
    for (const auto& [colour, n] : cells)
        pixels.insert(pixels.end(), std::size_t(n), colour);
    const std::string input = WriteBmpRow(dir_, "in.bmp", pixels);
    for (const std::string scale : {"clip", "peak", "sqrt", "log"}) {
        const ChildOutcome run = RunProgram({"--scale", scale, "--z", "green", input, dir_ / "map.bmp"});
        ASSERT_EQ(run.status, 0) << scale << ": " << run.err;
        EXPECT_EQ(MapPixelsOf(ReadWholeFile(dir_ / "map.bmp")), ExpectedMapPixels(pixels, Channel::Blue, Channel::Green, Channel::Green, scale)) << scale;
    }
    // The default is the window's map.
    ASSERT_EQ(RunProgram({input, dir_ / "default.bmp"}).status, 0);
    // Also tries the form with an equals sign; the loop above gave the value as a separate
    // argument.
    ASSERT_EQ(RunProgram({"--scale=clip", input, dir_ / "clip.bmp"}).status, 0);
    EXPECT_EQ(ReadWholeFile(dir_ / "default.bmp"), ReadWholeFile(dir_ / "clip.bmp"));
}

TEST_F(MapToolFormatsTest, StatsAreOneJsonLinePerInput)
{
    // 300 pixels of one colour and one of another give 2 lit cells. The 300 are past 255, so one
    // cell is full, while max_count must still say 300 and not the clipped value.
    Pixels pixels(300, {7, 9, 11});
    pixels.push_back({1, 2, 3});
    // The quotes, the backslash and the tab in the name all have to be escaped in JSON; the
    // comparison with `bmp` below shows that they come back unchanged.
    const std::string bmp = WriteBmpRow(dir_, "odd \"name\"\\\t.bmp", pixels);
    const PngPicture picture = MakePngPicture(2, 8, false);
    const std::string png = Write("picture.png", BuildPng(picture));
    const ChildOutcome run = RunProgram({"--stats", "--x", "green", "--y", "red", "--out-dir", dir_ / "maps", bmp, png});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::map<std::string, std::string>> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(ParseJsonObject(line));
    // Fatal, because the checks below index both objects.
    ASSERT_EQ(objects.size(), 2u) << run.out;

    // Compared as a whole map, so a field that is missing or new fails the test. z is red although
    // y is red too: it was not given and keeps its default.
    const std::map<std::string, std::string> first = {
        {"file", bmp}, {"format", "bmp"}, {"width", "301"}, {"height", "1"}, {"pixels", "301"}, {"x", "green"},
        {"y", "red"}, {"z", "red"}, {"scale", "clip"}, {"cells_lit", "2"}, {"cells_full", "1"}, {"max_count", "300"},
    };
    EXPECT_EQ(objects[0], first);
    const auto cells = CountCells(PngPixels(picture), Channel::Green, Channel::Red);
    std::uint64_t largest = 0;
    for (const auto& [cell, n] : cells)
        largest = std::max(largest, n);
    EXPECT_EQ(objects[1]["file"], png);
    EXPECT_EQ(objects[1]["format"], "png");
    EXPECT_EQ(objects[1]["width"], "13");
    EXPECT_EQ(objects[1]["pixels"], "91");
    EXPECT_EQ(objects[1]["cells_lit"], std::to_string(cells.size()));
    // With 91 pixels no cell can reach 255.
    EXPECT_EQ(objects[1]["cells_full"], "0");
    EXPECT_EQ(objects[1]["max_count"], std::to_string(largest));

    // A single map, with a JPEG from standard input.
    const std::string jpeg = Write("in.jpg", MakeJpeg({20, 10, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false, 0}));
    const ChildOutcome single = RunProgram({"--stats", "-", dir_ / "map.bmp"}, Text(ReadWholeFile(jpeg)));
    ASSERT_EQ(single.status, 0) << single.err;
    // Cut at the first newline, as ParseJsonObject accepts nothing after the closing brace.
    auto fields = ParseJsonObject(single.out.substr(0, single.out.find('\n')));
    EXPECT_EQ(fields["file"], "-");
    EXPECT_EQ(fields["format"], "jpeg");
    EXPECT_EQ(fields["pixels"], "200");
}

TEST_F(MapToolFormatsTest, CsvHeaderNamesTheChannels)
{
    const std::string input = WriteBmpRow(dir_, "in.bmp", {{1, 2, 3}, {1, 2, 3}, {9, 8, 7}});
    // The count columns follow the chosen axes, x before y. For the pixel 1, 2, 3 that is 1,2 by
    // default, 2,3 for green and red, and 3,1 for red and blue. The short names r and b are
    // accepted, but the header writes them out.
    struct Case { std::vector<std::string> axes; const char* csv; };
    const Case cases[] = {
        {{}, "blue,green,count\n1,2,2\n9,8,1\n"},
        {{"--x", "green", "--y", "red"}, "green,red,count\n2,3,2\n8,7,1\n"},
        {{"--x", "r", "--y", "b"}, "red,blue,count\n3,1,2\n7,9,1\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.axes;
        // The dash after --counts sends the CSV to standard output, where it is compared exactly;
        // the map still goes to its file.
        args.insert(args.end(), {"--counts", "-", input, dir_ / "map.bmp"});
        const ChildOutcome run = RunProgram(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.csv);
    }
}

TEST_F(MapToolFormatsTest, CountsInABatchGoToAFolder)
{
    const std::string a = WriteBmpRow(dir_, "a.bmp", {{1, 2, 3}, {1, 2, 3}});
    const std::string b = Write("b.png", BuildPng(MakePngPicture(0, 4, false)));
    // The first folder is the one the maps go to, the second is a nested one that does not exist
    // yet and that the tool has to create.
    for (const std::string folder : {"maps", "counts/new"}) {
        const ChildOutcome run = RunProgram({"--out-dir", dir_ / "maps", "--counts", dir_ / folder, a, b});
        ASSERT_EQ(run.status, 0) << folder << ": " << run.err;
        for (const std::string& input : {a, b}) {
            const std::string stem = fs::path(input).stem();
            // The reference is a run with one input, so the batch must write the same counts and
            // the same map, byte for byte, under names made from the input's stem.
            ASSERT_EQ(RunProgram({"--counts", dir_ / "single.csv", input, dir_ / "single.bmp"}).status, 0);
            EXPECT_EQ(ReadWholeFile(dir_.Path() / folder / (stem + ".counts.csv")), ReadWholeFile(dir_ / "single.csv")) << folder << ' ' << stem;
            EXPECT_EQ(ReadWholeFile(dir_.Path() / "maps" / (stem + ".map.bmp")), ReadWholeFile(dir_ / "single.bmp")) << stem;
        }
    }
    // Counts that would land on an input are refused for that input only.
    fs::create_directories(dir_ / "c");
    // This input has exactly the name that a.bmp's counts would get in folder c. The folder has to
    // be made first, since the file is written into it.
    const std::string trap = WriteBmpRow(dir_, "c/a.counts.csv", {{5, 5, 5}});
    const ChildOutcome run = RunProgram({"--out-dir", dir_ / "m", "--counts", dir_ / "c", a, b, trap});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(a + ": its counts " + trap + " would replace the input " + trap), std::string::npos) << run.err;
    // The whole of a.bmp is given up, its map too, while b.png in the same batch is finished.
    EXPECT_FALSE(fs::exists(dir_ / "m/a.map.bmp"));
    EXPECT_TRUE(fs::exists(dir_ / "c/b.counts.csv"));
    // A BMP starts with a capital B and a CSV of the default axes with the small b of "blue", so
    // this shows that the input was not overwritten.
    EXPECT_EQ(ReadWholeFile(trap)[0], 'B');
}

TEST_F(MapToolFormatsTest, OutputsNamedPngAreReadBackAsTheSamePixels)
{
    const PngPicture picture = MakePngPicture(6, 16, true);
    const std::string input = Write("in.png", BuildPng(picture));
    ASSERT_EQ(RunProgram({input, dir_ / "map.bmp"}).status, 0);
    const std::vector<std::uint8_t> bmpMap = MapPixelsOf(ReadWholeFile(dir_ / "map.bmp"));
    // The ending is recognised in capital, small and mixed letters.
    for (const std::string name : {"map.png", "map.PNG", "map.Png"}) {
        const ChildOutcome run = RunProgram({input, dir_ / name});
        ASSERT_EQ(run.status, 0) << run.err;
        std::uint32_t width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = DecodePng(ReadWholeFile(dir_ / name), width, height);
        ASSERT_EQ(width, 256u) << name;
        ASSERT_EQ(height, 256u) << name;
        ASSERT_EQ(rgb.size(), 256u * 768) << name;
        // Mismatches are counted and checked once, so a wrong map gives one failure and not up to
        // 196608.
        int wrong = 0;
        // The PNG has its top row first and Red, Green, Blue, the BMP its bottom row first and
        // Blue, Green, Red. Both are turned round here: row 0 is compared with row 255, and c = 0
        // with byte i + 2.
        for (std::size_t row = 0; row < 256; ++row)
            for (std::size_t i = 0; i < 768; i += 3)
                for (std::size_t c = 0; c < 3; ++c)
                    wrong += rgb[row * 768 + i + c] != bmpMap[(255 - row) * 768 + i + 2 - c];
        EXPECT_EQ(wrong, 0) << name;
    }
    // --convert follows the same rule, from PNG and from BMP.
    const Pixels pixels = PngPixels(picture);
    // The same 91 pixels laid out in one row. The converted sizes therefore differ, 13 x 7 and 91
    // x 1, which is why the check below is on width times height.
    const std::string bmp = WriteBmpRow(dir_, "row.bmp", pixels);
    for (const std::string& from : {input, bmp}) {
        ASSERT_EQ(RunProgram({"--convert", from, dir_ / "converted.png"}).status, 0) << from;
        std::uint32_t width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = DecodePng(ReadWholeFile(dir_ / "converted.png"), width, height);
        ASSERT_EQ(std::size_t(width) * height, pixels.size()) << from;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ((std::array{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]}), pixels[i]) << from << " pixel " << i;
    }
    ASSERT_EQ(RunProgram({"--convert", input, dir_ / "converted.bmp"}).status, 0);
    TBitmap converted;
    ReadBmpFile(dir_ / "converted.bmp", converted);
    ASSERT_EQ(converted.Width(), picture.width);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // ScanLine(0) is the top row, in step with Pixels, so y needs no turning round here.
            const std::uint8_t* p = converted.ScanLine(y) + 3 * x;
            EXPECT_EQ((std::array{p[0], p[1], p[2]}), pixels[std::size_t(y * picture.width + x)]) << x << ',' << y;
        }
}

// What Load and Analyse give in the window, or nothing when Load refuses the file.
std::optional<std::vector<std::uint8_t>> WindowMap(const std::string& input, Channel x, Channel y, Channel z)
{
    // The reference for the streamed count: the whole picture is read into memory and mapped in
    // the window's own steps. A file it cannot read gives no value, which the caller tells apart
    // from a map.
    TBitmap picture;
    try {
        ReadBmpFile(input, picture);
    } catch (const Exception&) {
        return std::nullopt;
    }
    // The order matters: the picture is brought to 24 bits and the map is prepared before
    // BuildDistributionMap gets both.
    ConvertTo24Bit(picture);
    TBitmap map;
    PrepareDistributionMap(map);
    BuildDistributionMap(picture, map, x, y, z);
    // Encoded with its headers, so the result can be compared with the tool's whole output file.
    return EncodeBmp(map);
}

// The streamed count, through the tool's own entry, against the window's
// map of the fully read picture.
void ExpectWindowsMap(const TTempDir& dir, const std::string& input, const std::string& name)
{
    {
        // Kept in a block of its own so that the bytes are released before the tool runs.
        const std::vector<std::uint8_t> bytes = ReadWholeFile(input);
        if (!bytes.empty()) {
            try {
                // 2^24 is 16777216 pixels. If ProbeBmp throws, the file is not skipped: it goes on
                // below, where the tool and the window must agree on refusing it. An empty file
                // goes the same way without being probed.
                if (ProbeBmp(MemorySource(bytes)).Pixels() > (std::uint64_t{1} << 24))
                    return;  // the window's map of it would need gigabytes here
            } catch (const Exception&) {
            }
        }
    }
    const std::string out = dir / "map.bmp";
    // The error code form does not throw when there is nothing to remove. Without the removal, a
    // map from the file before could be taken for this one's.
    std::error_code ignored;
    fs::remove(out, ignored);
    std::ostringstream sink, err;
    // --lenient is needed because the window clips damaged RLE data, where the tool would refuse
    // it by default. The run is inside this process, so the messages go to the streams above.
    const int status = RunMapTool({"--lenient", "--x", "red", "--y", "blue", "--z", "green", input, out}, {sink, err, false});
    const auto expected = WindowMap(input, Channel::Red, Channel::Blue, Channel::Green);
    if (!expected) {
        EXPECT_EQ(status, 1) << name << ": the window refuses it";
        return;
    }
    // Leaves this helper and not the test that called it, so the remaining files are still tried
    // after a failure.
    ASSERT_EQ(status, 0) << name << ": " << err.str();
    EXPECT_EQ(ReadWholeFile(out), *expected) << name;
}

TEST_F(MapToolFormatsTest, StreamedMapEqualsTheWindowsForEveryBmp)
{
    // Counted so that an empty folder cannot pass as success.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(TestDataDir()) / "fuzz-seeds")) {
        ExpectWindowsMap(dir_, entry.path(), entry.path().filename());
        ++files;
    }
    const fs::path suite = fs::path(SharedDir()) / "bmpsuite-g";
    // The suite is optional and skipped when its folder is absent, while a missing fuzz-seeds
    // folder makes the iterator above throw and so fails the test.
    if (fs::is_directory(suite))
        for (const auto& entry : fs::directory_iterator(suite))
            if (entry.path().extension() == ".bmp") {
                ExpectWindowsMap(dir_, entry.path(), entry.path().filename());
                ++files;
            }
    EXPECT_GT(files, 0);

    // Rows wider than a chunk, and a picture many chunks long, uncompressed and RLE.
    std::mt19937 random(5);
    // The seed is fixed, so a failure can be repeated with the same pictures.
    auto noise = [&](std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() >> 5);
        return bytes;
    };
    // A row is 100000 x 3 = 300000 bytes, a multiple of 4, so the noise needs no padding between
    // rows.
    BmpBuilder wide;
    wide.biWidth = 100000;
    wide.biHeight = 3;
    wide.biBitCount = 24;
    wide.pixels = noise(300000 * 3);
    BmpBuilder tall;
    tall.biWidth = 1000;
    // A negative height means the rows are stored from the top down, the opposite order to the
    // other two pictures.
    tall.biHeight = -2000;
    tall.biBitCount = 32;
    tall.pixels = noise(4000 * 2000);
    BmpBuilder rle;
    rle.biWidth = 3000;
    rle.biHeight = 400;
    rle.biBitCount = 8;
    rle.biCompression = 1;
    // The three channels get different values for an index, with i * 7 wrapping at 256, so swapped
    // channels would change the map.
    for (int i = 0; i < 256; ++i)
        rle.colourTable.push_back(TRGBQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), 0});
    // Twelve runs of 250 fill a row of 3000 exactly, then 0 0 ends it. That is 26 bytes a row and
    // 10400 for 400 rows, and the values shift from row to row.
    for (int row = 0; row < 400; ++row) {
        for (int run = 0; run < 3000 / 250; ++run)
            rle.pixels.insert(rle.pixels.end(), {250, static_cast<std::uint8_t>(row + run * 13)});
        rle.pixels.insert(rle.pixels.end(), {0, 0});
    }
    rle.pixels.insert(rle.pixels.end(), {0, 1});
    // The list holds pointers, which spares copying the builders with their megabytes of pixels.
    for (const auto& [name, builder] : {std::pair{"wide", &wide}, {"tall", &tall}, {"rle", &rle}}) {
        const std::string path = dir_ / (std::string(name) + ".bmp");
        WriteWholeFile(path, builder->Build());
        ExpectWindowsMap(dir_, path, name);
    }
}

}  // namespace
