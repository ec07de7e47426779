// chromaxis-map --alpha skip on pictures of every format that stores alpha:
// the pixels of alpha 0 are left out of the counts and counted in "skipped";
// without it every pixel counts, as before.
#include "tools/chromaxis-map/MapTool.h"

#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "PngBuilder.h"
#include "PnmBuilder.h"
#include "TempDir.h"
#include "TiffWriter.h"
#include "WebpTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Cells = std::map<std::pair<int, int>, std::uint64_t>;  // (blue, green) -> count

// A picture, and what --alpha skip must count of it: its cells of blue
// against green where its colours are known exactly, and how many pixels
// are left out.
struct AlphaCase {
    std::string name;
    Bytes file;
    std::uint64_t pixels = 0;
    std::uint64_t transparent = 0;
    std::optional<Cells> kept;  // the cells of the pixels that are not transparent
};

constexpr int kWidth = 37;
constexpr int kHeight = 29;

// Alpha 0 on a scattered few pixels, small but not 0 on some others.
int AlphaAt(int x, int y)
{
    const int n = (x * 7 + y * 13) % 11;
    return n == 0 ? 0 : n == 1 ? 1 : 40 * n;
}

// A kWidth x kHeight PNG of the kind, its samples still to come, and its
// case, named after it, with every pixel counted and none yet left out.
std::pair<PngPicture, AlphaCase> PngOfKind(int colourType, int depth, bool interlaced, const std::string& also = "")
{
    PngPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.colourType = colourType;
    p.depth = depth;
    p.interlaced = interlaced;
    AlphaCase c;
    c.name = "png colour type " + std::to_string(colourType) + ", " + std::to_string(depth) + " bits" + also +
             (interlaced ? ", interlaced" : "");
    c.pixels = kWidth * kHeight;
    return {p, c};
}

AlphaCase PngCase(int colourType, int depth, bool interlaced)
{
    auto [p, c] = PngOfKind(colourType, depth, interlaced);
    Cells kept;
    const int most = (1 << depth) - 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int r = (x * 9) % 256, g = (y * 8) % 256, b = (x + y) % 256;
            // 16-bit alpha of 1 rounds to 0 in 8 bits, yet is not transparent.
            const int a = AlphaAt(x, y) == 1 ? 1 : AlphaAt(x, y) * most / 255;
            if (colourType == 4)
                p.samples.insert(p.samples.end(), {std::uint16_t(g * most / 255), std::uint16_t(a)});
            else
                p.samples.insert(p.samples.end(), {std::uint16_t(r * most / 255), std::uint16_t(g * most / 255),
                                                   std::uint16_t(b * most / 255), std::uint16_t(a)});
            if (colourType == 2)
                p.samples.pop_back();
            if (a == 0 && colourType != 2) {
                ++c.transparent;
                continue;
            }
            if (depth == 8)
                ++kept[colourType == 4 ? std::pair(g, g) : std::pair(b, g)];
        }
    if (depth == 8)
        c.kept = kept;
    c.file = BuildPng(p);
    return c;
}

// Transparency from a tRNS chunk: the palette entries' alphas, or the one
// grey or colour it names, matched on the samples as stored.
AlphaCase KeyedPngCase(int colourType, int depth, bool interlaced = false)
{
    auto [p, c] = PngOfKind(colourType, depth, interlaced, " with tRNS");
    const unsigned most = (1u << depth) - 1;
    const auto put16 = [&](unsigned v) {
        p.transparency.push_back(std::uint8_t(v >> 8));
        p.transparency.push_back(std::uint8_t(v));
    };
    const unsigned key[3] = {most / 3, most / 5, most / 7};  // red, green, blue; grey is key[0]
    if (colourType == 3) {
        for (int i = 0; i < 6; ++i)
            p.palette.push_back({std::uint8_t(i * 40), std::uint8_t(255 - i * 30), std::uint8_t(i * 7)});
        p.transparency = {0, 1, 0, 200};  // entries 4 and 5 lie past the chunk: opaque
    } else if (colourType == 0) {
        put16(key[0]);
    } else {
        put16(key[0]), put16(key[1]), put16(key[2]);
    }
    Cells kept;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int n = (x * 7 + y * 13) % 6;
            std::array<unsigned, 3> rgb{};
            bool transparent = false;
            if (colourType == 3) {
                p.samples.push_back(std::uint16_t(n));
                rgb = {p.palette[std::size_t(n)][0], p.palette[std::size_t(n)][1], p.palette[std::size_t(n)][2]};
                transparent = n == 0 || n == 2;
            } else {
                // n 0 is the key; n 1 differs from it in its last bit, or in one channel only.
                const unsigned v = n == 0 ? key[0] : n == 1 ? key[0] ^ 1u : unsigned(n) * most / 5;
                rgb = {v, v, v};
                if (colourType == 2 && n <= 1)
                    rgb = {key[0], key[1], n == 0 ? key[2] : key[2] ^ 1u};
                for (int k = 0; k < (colourType == 2 ? 3 : 1); ++k)
                    p.samples.push_back(std::uint16_t(rgb[std::size_t(k)]));
                transparent = n == 0;
            }
            if (transparent) {
                ++c.transparent;
                continue;
            }
            if (depth == 8)
                ++kept[std::pair(int(rgb[2]), int(rgb[1]))];
        }
    if (depth == 8)
        c.kept = kept;
    c.file = BuildPng(p);
    return c;
}

AlphaCase WebpCase()
{
    AlphaCase c{"webp lossless with alpha", {}, kWidth * kHeight, 0, Cells{}};
    Bytes bgra = WebpTestPixels(kWidth, kHeight, 4, 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &bgra[4 * (std::size_t(y) * kWidth + x)];
            p[3] = static_cast<std::uint8_t>(AlphaAt(x, y));
            if (p[3] == 0)
                ++c.transparent;
            else
                ++(*c.kept)[{p[0], p[1]}];
        }
    c.file = EncodeWebp(bgra, kWidth, kHeight, 4, true);
    return c;
}

// RGB with an extra sample of the given kind, or none (samples 3).
AlphaCase TiffCase(std::uint16_t samples, std::uint16_t extraSample, const std::string& name)
{
    TiffRecipe r;
    r.width = kWidth;
    r.height = kHeight;
    r.samples = samples;
    r.extraSample = extraSample;
    AlphaCase c{name, WriteTiff(r), kWidth * kHeight, 0, std::nullopt};
    if (samples == 4) {
        for (std::uint32_t y = 0; y < r.height; ++y)
            for (std::uint32_t x = 0; x < r.width; ++x)
                c.transparent += StoredSample(r, x, y, 3) == 0 ? 1 : 0;
    }
    if (extraSample == EXTRASAMPLE_ASSOCALPHA) {
        // Associated alpha: libtiff gives the colours as stored.
        Cells kept;
        for (std::uint32_t y = 0; y < r.height; ++y)
            for (std::uint32_t x = 0; x < r.width; ++x)
                if (StoredSample(r, x, y, 3) != 0)
                    ++kept[{int(StoredSample(r, x, y, 2)), int(StoredSample(r, x, y, 1))}];
        c.kept = kept;
    }
    return c;
}

// A PAM with alpha as its last sample: RGB_ALPHA of 8 bits, or
// GRAYSCALE_ALPHA of 16, where an alpha of 1 is not transparent though it
// rounds to 0.
AlphaCase PamCase(const std::string& tupleType, unsigned maxval)
{
    PnmPicture p;
    p.kind = '7';
    p.width = kWidth;
    p.height = kHeight;
    p.tupleType = tupleType;
    p.depth = tupleType == "RGB_ALPHA" ? 4 : 2;
    p.maxval = maxval;
    AlphaCase c{"pam " + tupleType + " of maximum " + std::to_string(maxval), {}, kWidth * kHeight, 0, Cells{}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int a = AlphaAt(x, y) == 1 ? 1 : AlphaAt(x, y) * int(maxval) / 255;
            const int blue = (x * 5) % 256, green = (y * 3) % 256;
            if (p.depth == 4)
                p.samples.insert(p.samples.end(), {std::uint16_t(x + y), std::uint16_t(green), std::uint16_t(blue), std::uint16_t(a)});
            else
                p.samples.insert(p.samples.end(), {std::uint16_t(green * 257), std::uint16_t(a)});
            if (a == 0)
                ++c.transparent;
            else
                ++(*c.kept)[p.depth == 4 ? std::pair(blue, green) : std::pair(green, green)];
        }
    c.file = BuildPnm(p);
    return c;
}

// 32-bit BMP pixels, alpha in the top byte; `alphaMask` says whether the
// file tells it is alpha, and how.
AlphaCase BmpCase(const std::string& name, std::uint32_t biSize, std::uint32_t compression, bool alphaMask)
{
    BmpBuilder b;
    b.biSize = biSize;
    b.biWidth = kWidth;
    b.biHeight = kHeight;
    b.biBitCount = 32;
    b.biCompression = compression;
    const std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, alphaMask ? 0xFF000000u : 0u};
    if (compression != 0 && biSize >= 56) {
        b.redMask = masks[0];
        b.greenMask = masks[1];
        b.blueMask = masks[2];
        b.alphaMask = masks[3];
    } else if (compression != 0) {
        b.masksAfterHeader.assign(masks, masks + (compression == 6 ? 4 : 3));
    }
    AlphaCase c{name, {}, kWidth * kHeight, 0, Cells{}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int a = AlphaAt(x, y);
            const std::uint8_t blue = static_cast<std::uint8_t>(x * 5), green = static_cast<std::uint8_t>(y * 3);
            b.pixels.insert(b.pixels.end(), {blue, green, static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(a)});
            if (a == 0 && alphaMask)
                ++c.transparent;
            else
                ++(*c.kept)[{blue, green}];
        }
    c.file = b.Build();
    return c;
}

class MapToolAlphaTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }

    int Run(const std::vector<std::string>& args)
    {
        out_.str({});
        err_.str({});
        return RunMapTool(args, {out_, err_, false});
    }

    Cells ReadCounts() const
    {
        const Bytes bytes = ReadWholeFile(Path("c.csv"));
        std::istringstream csv(std::string(bytes.begin(), bytes.end()));
        std::string line;
        std::getline(csv, line);
        Cells cells;
        while (std::getline(csv, line)) {
            const std::size_t first = line.find(','), second = line.rfind(',');
            cells[{std::stoi(line.substr(0, first)), std::stoi(line.substr(first + 1, second - first - 1))}] =
                std::stoull(line.substr(second + 1));
        }
        return cells;
    }

    TTempDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(MapToolAlphaTest, SkipLeavesOutTransparentPixelsOfEveryFormatThatStoresAlpha)
{
    const std::vector<AlphaCase> cases = {
        PngCase(6, 8, false),
        PngCase(4, 8, true),
        PngCase(6, 16, true),
        PngCase(4, 16, false),
        PngCase(2, 8, false),
        KeyedPngCase(3, 8),
        KeyedPngCase(3, 4, true),
        KeyedPngCase(0, 8),
        KeyedPngCase(0, 16, true),
        KeyedPngCase(0, 4),
        KeyedPngCase(2, 8),
        KeyedPngCase(2, 16),
        WebpCase(),
        PamCase("RGB_ALPHA", 255),
        PamCase("GRAYSCALE_ALPHA", 65535),
        TiffCase(4, EXTRASAMPLE_ASSOCALPHA, "tiff rgb with associated alpha"),
        TiffCase(4, EXTRASAMPLE_UNASSALPHA, "tiff rgb with unassociated alpha"),
        // libtiff takes a fourth sample of no stated kind for associated alpha.
        TiffCase(4, EXTRASAMPLE_UNSPECIFIED, "tiff rgb with an extra sample of no stated kind"),
        TiffCase(3, EXTRASAMPLE_UNSPECIFIED, "tiff rgb without alpha"),
        BmpCase("bmp V4 header, bit fields with an alpha mask", 108, 3, true),
        BmpCase("bmp V5 header, bit fields with an alpha mask", 124, 3, true),
        BmpCase("bmp 40-byte header, alpha bit fields", 40, 6, true),
        BmpCase("bmp V4 header, bit fields without an alpha mask", 108, 3, false),
        BmpCase("bmp 32-bit without bit fields: the fourth byte is no alpha", 40, 0, false),
    };
    bool someTransparent = false;
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        someTransparent = someTransparent || c.transparent > 0;
        const std::string in = Path("in");
        WriteWholeFile(in, c.file);
        ASSERT_EQ(Run({"--alpha", "skip", "--stats", "--counts", Path("c.csv"), in, Path("m.bmp")}), 0) << err_.str();
        const std::string kept = std::to_string(c.pixels - c.transparent);
        EXPECT_NE(out_.str().find("\"pixels\":" + kept + ",\"skipped\":" + std::to_string(c.transparent) + ","),
                  std::string::npos)
            << out_.str();
        if (c.kept) {
            EXPECT_EQ(ReadCounts(), *c.kept);
        }

        ASSERT_EQ(Run({"--stats", in, Path("m.bmp")}), 0) << err_.str();
        EXPECT_NE(out_.str().find("\"pixels\":" + std::to_string(c.pixels) + ",\"x\""), std::string::npos)
            << "every pixel counts without --alpha skip: " << out_.str();
        ASSERT_EQ(Run({"--alpha", "count", "--stats", in, Path("m.bmp")}), 0) << err_.str();
        EXPECT_NE(out_.str().find("\"pixels\":" + std::to_string(c.pixels) + ",\"x\""), std::string::npos) << out_.str();
    }
    EXPECT_TRUE(someTransparent);
}

TEST_F(MapToolAlphaTest, ASumAddsUpWhatItsInputsSkipped)
{
    const AlphaCase png = PngCase(6, 8, false);
    const AlphaCase bmp = BmpCase("bmp", 108, 3, true);
    WriteWholeFile(Path("a.png"), png.file);
    WriteWholeFile(Path("b.bmp"), bmp.file);
    ASSERT_EQ(Run({"--alpha", "skip", "--stats", "--jobs", "2", "--sum", Path("s.bmp"), Path("a.png"), Path("b.bmp")}), 0)
        << err_.str();
    const std::uint64_t skipped = png.transparent + bmp.transparent;
    const std::uint64_t kept = png.pixels + bmp.pixels - skipped;
    EXPECT_NE(out_.str().find("\"counted\":2,\"pixels\":" + std::to_string(kept) + ",\"skipped\":" + std::to_string(skipped)),
              std::string::npos)
        << out_.str();
    EXPECT_EQ(Run({"--alpha", "none", Path("a.png"), Path("s.bmp")}), 2);
    EXPECT_NE(err_.str().find("--alpha wants count or skip, not 'none'"), std::string::npos) << err_.str();
}

}  // namespace
