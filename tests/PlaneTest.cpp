// Each plane's value of chosen pixels against values worked out by hand, and
// of every 24-bit colour against a second, textbook implementation in long
// double; the batches counting works them out in, with each instruction
// set's kernels, against the values one by one; names and their spellings.
#include "analysis/MapSide.h"
#include "analysis/Plane.h"
#include "analysis/PlaneValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Pixel {
    int b, g, r;
};

struct ChosenCase {
    Plane plane;
    ColourMatrix matrix;
    Pixel pixel;
    int expected;
    const char* why;
};

constexpr ColourMatrix k601 = ColourMatrix::Bt601;
constexpr ColourMatrix k709 = ColourMatrix::Bt709;

// Hand-worked values: the arithmetic is in each row's note.
const ChosenCase kChosen[] = {
    {Plane::Luma, k601, {0, 0, 255}, 76, "0.299 * 255 = 76.245"},
    {Plane::Luma, k601, {255, 255, 255}, 255, "white"},
    {Plane::Luma, k601, {0, 0, 0}, 0, "black"},
    {Plane::Luma, k601, {0, 255, 0}, 150, "0.587 * 255 = 149.685"},
    {Plane::Luma, k601, {255, 0, 0}, 29, "0.114 * 255 = 29.07"},
    {Plane::Luma, k709, {0, 0, 255}, 54, "0.2126 * 255 = 54.213"},
    {Plane::Luma, k709, {0, 255, 0}, 182, "0.7152 * 255 = 182.376"},
    {Plane::Luma, k601, {1, 1, 1}, 1, "near black grey"},
    {Plane::Luma, k601, {2, 0, 0}, 0, "0.228: down"},
    {Plane::Luma, k601, {0, 0, 5}, 1, "1.495: down"},
    {Plane::Luma, k601, {0, 1, 1}, 1, "0.886: up"},
    {Plane::Cb, k601, {0, 0, 255}, 85, "128 - 76.245 / 1.772 = 84.97"},
    {Plane::Cb, k601, {255, 0, 0}, 255, "128 + 225.93 / 1.772 = 255.5, a tie: up, then clamped"},
    {Plane::Cb, k601, {0, 255, 255}, 1, "128 - 225.93 / 1.772 = 0.5, a tie: up"},
    {Plane::Cb, k601, {128, 128, 128}, 128, "grey"},
    {Plane::Cb, k601, {254, 254, 255}, 128, "near white: 128 - 0.299 / 1.772"},
    {Plane::Cr, k601, {0, 0, 255}, 255, "128 + 178.755 / 1.402 = 255.5, a tie: up, then clamped"},
    {Plane::Cr, k601, {255, 255, 0}, 1, "128 - 178.755 / 1.402 = 0.5, a tie: up"},
    {Plane::Cr, k709, {0, 0, 255}, 255, "128 + 200.787 / 1.5748 = 255.5 -> clamped"},
    {Plane::Cb, k709, {191, 0, 0}, 224, "75 % blue: 128 + (191 - 13.7902) / 1.8556 = 223.5, a tie: up"},
    {Plane::Hue, k601, {0, 0, 255}, 0, "red"},
    {Plane::Hue, k601, {0, 255, 255}, 43, "yellow, 60 degrees: 42.67"},
    {Plane::Hue, k601, {0, 255, 0}, 85, "green, 120: 85.33"},
    {Plane::Hue, k601, {255, 255, 0}, 128, "cyan, 180"},
    {Plane::Hue, k601, {255, 0, 0}, 171, "blue, 240: 170.67"},
    {Plane::Hue, k601, {255, 0, 255}, 213, "magenta, 300: 213.33"},
    {Plane::Hue, k601, {1, 0, 255}, 0, "just short of a turn: 255.83 rounds to 256, which wraps to 0"},
    {Plane::Hue, k601, {5, 0, 255}, 255, "358.82 degrees: 255.16"},
    {Plane::Hue, k601, {0, 1, 255}, 0, "0.24 degrees: 0.17"},
    {Plane::Hue, k601, {0, 3, 255}, 1, "0.71 degrees: 0.502"},
    {Plane::Hue, k601, {77, 77, 77}, 0, "grey has hue 0"},
    {Plane::Saturation, k601, {0, 0, 0}, 0, "black: max is 0"},
    {Plane::Saturation, k601, {0, 0, 1}, 255, "near black, but pure"},
    {Plane::Saturation, k601, {254, 254, 255}, 1, "near white: 255 / 255"},
    {Plane::Saturation, k601, {100, 100, 200}, 128, "255 * 100 / 200 = 127.5, a tie: up"},
    {Plane::Saturation, k601, {200, 200, 200}, 0, "grey"},
    {Plane::Value, k601, {3, 200, 17}, 200, "the largest"},
    {Plane::Value, k601, {0, 0, 0}, 0, "black"},
    {Plane::LabL, k601, {255, 255, 255}, 255, "white: L* 100"},
    {Plane::LabA, k601, {255, 255, 255}, 128, "white: a* 0"},
    {Plane::LabB, k601, {255, 255, 255}, 128, "white: b* 0"},
    {Plane::LabL, k601, {0, 0, 0}, 0, "black"},
    {Plane::LabA, k601, {0, 0, 0}, 128, "black"},
    {Plane::LabL, k601, {0, 0, 255}, 136, "red: L* 53.24 -> 135.8"},
    {Plane::LabA, k601, {0, 0, 255}, 208, "red: a* 80.09"},
    {Plane::LabB, k601, {0, 0, 255}, 195, "red: b* 67.20"},
    {Plane::LabL, k601, {0, 255, 0}, 224, "green: L* 87.73 -> 223.7"},
    {Plane::LabA, k601, {0, 255, 0}, 42, "green: a* -86.18"},
    {Plane::LabB, k601, {0, 255, 0}, 211, "green: b* 83.18"},
    {Plane::LabL, k601, {255, 0, 0}, 82, "blue: L* 32.30 -> 82.4"},
    {Plane::LabA, k601, {255, 0, 0}, 207, "blue: a* 79.19"},
    {Plane::LabB, k601, {255, 0, 0}, 20, "blue: b* -107.86"},
    {Plane::LabL, k601, {1, 1, 1}, 1, "near black, on the straight part of f: L* 0.274 -> 0.70"},
    {Plane::LabB, k601, {128, 128, 128}, 128, "grey"},
    {Plane::Blue, k601, {9, 8, 7}, 9, "a channel is its byte"},
    {Plane::Red, k601, {9, 8, 7}, 7, "a channel is its byte"},
};

long double RoundHalfUp(long double v)
{
    // A value that lies exactly half way may come out a hair below it in
    // long double; the planes' true values are never that close otherwise.
    return std::floor(v + 0.5L + 1e-9L);
}

int Clamp(long double v)
{
    return static_cast<int>(std::clamp<long double>(v, 0, 255));
}

// The sRGB transfer function undone, in F.
template <typename F>
F TextbookLinear(int v)
{
    static const std::vector<F> table = [] {
        std::vector<F> t(256);
        for (int i = 0; i < 256; ++i) {
            const long double c = i / 255.0L;
            t[std::size_t(i)] = F(c <= 0.04045L ? c / 12.92L : std::pow((c + 0.055L) / 1.055L, 2.4L));
        }
        return t;
    }();
    return table[std::size_t(v)];
}

// The textbook formulas, written apart from the program's: the weights as
// decimals, hue from the hexagon's angle in degrees, f(t) as 903.3 / 116 t +
// 16 / 116 below the knee. Worked out in F: double first, long double where
// double is too near half way to round by.
template <typename F>
F TextbookValueIn(Plane plane, ColourMatrix matrix, int b, int g, int r)
{
    const F kr = matrix == ColourMatrix::Bt709 ? F(0.2126L) : F(0.299L);
    const F kb = matrix == ColourMatrix::Bt709 ? F(0.0722L) : F(0.114L);
    const F y = kr * r + (1 - kr - kb) * g + kb * b;
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    switch (plane) {
    case Plane::Blue: return b;
    case Plane::Green: return g;
    case Plane::Red: return r;
    case Plane::Luma: return y;
    case Plane::Cb: return 128 + (b - y) / (2 * (1 - kb));
    case Plane::Cr: return 128 + (r - y) / (2 * (1 - kr));
    case Plane::Hue: {
        if (high == low)
            return 0;
        const F d = high - low;
        F h = high == r ? std::fmod(60 * (g - b) / d + 360, F(360)) : high == g ? 60 * (b - r) / d + 120 : 60 * (r - g) / d + 240;
        return h * 256 / 360;
    }
    case Plane::Saturation: return high == 0 ? 0 : F(255) * (high - low) / high;
    case Plane::Value: return high;
    default: break;
    }
    const F lr = TextbookLinear<F>(r), lg = TextbookLinear<F>(g), lb = TextbookLinear<F>(b);
    const auto f = [](F t) {
        return t > F(216.0L / 24389.0L) ? std::cbrt(t) : (F(24389.0L / 27.0L) * t + 16) / 116;  // (6/29)^3, (29/3)^3
    };
    const F fy = f(F(0.2126729L) * lr + F(0.7151522L) * lg + F(0.0721750L) * lb);
    if (plane == Plane::LabL)
        return (116 * fy - 16) * 255 / 100;
    if (plane == Plane::LabA)
        return 128 + 500 * (f((F(0.4124564L) * lr + F(0.3575761L) * lg + F(0.1804375L) * lb) / F(0.95047L)) - fy);
    return 128 + 200 * (fy - f((F(0.0193339L) * lr + F(0.1191920L) * lg + F(0.9503041L) * lb) / F(1.08883L)));
}

long double TextbookValue(Plane plane, ColourMatrix matrix, int b, int g, int r)
{
    return TextbookValueIn<long double>(plane, matrix, b, g, r);
}

int TextbookByte(Plane plane, ColourMatrix matrix, int b, int g, int r)
{
    // Double is some 1e-13 from the true value here, so away from half way it
    // rounds as long double does, at a fraction of the time.
    const double quick = TextbookValueIn<double>(plane, matrix, b, g, r);
    const long double v =
        std::fabs(quick - std::floor(quick) - 0.5) < 1e-6 ? TextbookValue(plane, matrix, b, g, r) : quick;
    const long double rounded = RoundHalfUp(v);
    return plane == Plane::Hue && rounded >= 256 ? 0 : Clamp(rounded);
}

std::string Describe(Plane plane, ColourMatrix matrix, int b, int g, int r)
{
    return std::string(PlaneName(plane)) + "@" + MatrixName(matrix) + " of blue " + std::to_string(b) + ", green " +
           std::to_string(g) + ", red " + std::to_string(r);
}

// The plane that shares work with `plane` when the two make a map; the
// plane itself for the others.
Plane PartnerOf(Plane plane)
{
    switch (plane) {
    case Plane::Hue: return Plane::Saturation;
    case Plane::Saturation: return Plane::Hue;
    case Plane::LabL: return Plane::LabA;
    case Plane::LabA: return Plane::LabB;
    case Plane::LabB: return Plane::LabL;
    default: return plane;
    }
}

// How a batch test asks for a plane: alone, or as the first or second plane of a pair.
enum class Way { Alone, First, Second };

const char* WayName(Way way)
{
    return way == Way::First ? " first of a pair" : way == Way::Second ? " second of a pair" : "";
}

const char* KernelsName(PlaneKernels kernels)
{
    return kernels == PlaneKernels::Avx512 ? "Avx512" : kernels == PlaneKernels::Avx2 ? "Avx2" : "Portable";
}

// Each plane once with each matrix it uses.
struct PlaneCase {
    Plane plane;
    ColourMatrix matrix;
};

std::vector<PlaneCase> EveryPlane()
{
    std::vector<PlaneCase> cases;
    for (int p = 0; p < kPlanes; ++p) {
        cases.push_back({static_cast<Plane>(p), k601});
        if (UsesMatrix(static_cast<Plane>(p)))
            cases.push_back({static_cast<Plane>(p), k709});
    }
    return cases;
}

void PrintTo(const PlaneCase& c, std::ostream* out)
{
    *out << PlaneName(c.plane) << "@" << MatrixName(c.matrix);
}

// "lab_a_bt601": a test name's part for a plane and matrix.
std::string CaseName(const PlaneCase& c)
{
    std::string name = std::string(PlaneName(c.plane)) + "_" + MatrixName(c.matrix);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

}  // namespace

TEST(Plane, ChosenPixelsHaveTheirHandWorkedValues)
{
    for (const ChosenCase& c : kChosen)
        EXPECT_EQ(int(PlaneValue(c.plane, c.matrix, std::uint8_t(c.pixel.b), std::uint8_t(c.pixel.g), std::uint8_t(c.pixel.r))),
                  c.expected)
            << Describe(c.plane, c.matrix, c.pixel.b, c.pixel.g, c.pixel.r) << ": " << c.why;
}

// Every colour's value in one plane against the textbook formula, where lab
// values a hair from half way may round either way in double.
class EveryColour : public testing::TestWithParam<PlaneCase> {};

TEST_P(EveryColour, AgreesWithTheTextbookFormula)
{
    const auto [plane, matrix] = GetParam();
    int wrong = 0;
    for (int r = 0; r < 256 && wrong < 5; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const int got = PlaneValue(plane, matrix, std::uint8_t(b), std::uint8_t(g), std::uint8_t(r));
                const int expected = TextbookByte(plane, matrix, b, g, r);
                if (got == expected || wrong >= 5)
                    continue;
                const long double v = TextbookValue(plane, matrix, b, g, r);
                const bool nearHalf = std::fabs(v - std::floor(v) - 0.5L) < 1e-9L;
                if (plane >= Plane::LabL && nearHalf && std::abs(got - expected) == 1)
                    continue;
                ADD_FAILURE() << Describe(plane, matrix, b, g, r) << ": expected " << expected << " (" << double(v)
                              << "), got " << got;
                ++wrong;
            }
}

INSTANTIATE_TEST_SUITE_P(Plane, EveryColour, testing::ValuesIn(EveryPlane()),
                         [](const testing::TestParamInfo<PlaneCase>& info) { return CaseName(info.param); });

// Every colour's value in one plane as counting works it out, with one
// instruction set's kernels forced: in batches of pixels 3 and 4 bytes apart
// and of uneven lengths, alone and beside the plane it shares work with, as
// either plane of the map, against PlaneValue exactly; and the map cells of
// the pair. A set the processor lacks is skipped.
struct BatchCase {
    PlaneCase plane;
    PlaneKernels kernels;
};

void PrintTo(const BatchCase& c, std::ostream* out)
{
    PrintTo(c.plane, out);
    *out << " " << KernelsName(c.kernels);
}

class EveryColourInBatches : public testing::TestWithParam<BatchCase> {
protected:
    void SetUp() override
    {
        if (!UsePlaneKernels(GetParam().kernels))
            GTEST_SKIP() << "this processor has no " << KernelsName(GetParam().kernels);
    }
    void TearDown() override { UsePlaneKernels(PlaneKernels::Best); }
};

TEST_P(EveryColourInBatches, AreThePlaneValues)
{
    const auto [plane, matrix] = GetParam().plane;
    const Plane partner = PartnerOf(plane);
    std::vector<std::uint8_t> values(65536), pixels(4 * 65536);
    TChannelRuns runs;
    std::uint8_t batch[kPlaneBatch], other[kPlaneBatch] = {};
    std::uint16_t cells[kPlaneBatch];
    int wrong = 0;
    for (int r = 0; r < 256 && wrong < 5; ++r) {
        for (std::size_t i = 0; i < 65536; ++i)
            values[i] = PlaneValue(plane, matrix, std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(r));
        // Green by green, blue by blue, as the values; a fourth byte that is no channel.
        const int step = r % 2 == 0 ? 3 : 4;
        for (std::size_t i = 0; i < 65536; ++i) {
            std::uint8_t* p = pixels.data() + i * std::size_t(step);
            p[0] = std::uint8_t(i), p[1] = std::uint8_t(i >> 8), p[2] = std::uint8_t(r);
            if (step == 4)
                p[3] = std::uint8_t(0xA5 ^ i);
        }
        for (std::size_t first = 0; first < 65536; first += runs.count) {
            const std::size_t length = std::min<std::size_t>(65536 - first, 1500 + std::size_t(r));
            SplitPixels(pixels.data() + first * std::size_t(step), length, step, runs);
            ASSERT_EQ(runs.count, std::min(length, kPlaneBatch));
            for (const Way way : {Way::Alone, Way::First, Way::Second}) {
                if (way == Way::Alone)
                    PlaneValues(plane, matrix, runs, batch);
                else if (partner == plane)
                    continue;
                else if (way == Way::First)
                    PlanePairValues({plane, partner, matrix}, runs, batch, other);
                else
                    PlanePairValues({partner, plane, matrix}, runs, other, batch);
                for (std::size_t i = 0; i < runs.count; ++i)
                    if (batch[i] != values[first + i] && ++wrong <= 5)
                        ADD_FAILURE() << Describe(plane, matrix, int((first + i) & 255), int((first + i) >> 8), r)
                                      << WayName(way) << ", batch of " << step << "-byte pixels: " << int(batch[i])
                                      << ", the value is " << int(values[first + i]);
            }
            // The cells of this plane beside the partner's values.
            PlanePairCells(batch, other, runs.count, cells);
            for (std::size_t i = 0; i < runs.count; ++i)
                if (cells[i] != MapCell(batch[i], other[i]) && ++wrong <= 5)
                    ADD_FAILURE() << "cell of " << int(batch[i]) << ", " << int(other[i]) << ": " << cells[i]
                                  << ", expected " << MapCell(batch[i], other[i]);
        }
    }
}

std::vector<BatchCase> EveryPlaneWithEveryKernel()
{
    std::vector<BatchCase> cases;
    for (const PlaneCase& plane : EveryPlane())
        for (const PlaneKernels kernels : {PlaneKernels::Portable, PlaneKernels::Avx2, PlaneKernels::Avx512})
            cases.push_back({plane, kernels});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Plane, EveryColourInBatches, testing::ValuesIn(EveryPlaneWithEveryKernel()),
                         [](const testing::TestParamInfo<BatchCase>& info) {
                             return CaseName(info.param.plane) + "_" + KernelsName(info.param.kernels);
                         });

TEST(Plane, NamesParseBackAndLabelsCarryTheMatrixWhereItCounts)
{
    for (int p = 0; p < kPlanes; ++p) {
        const auto plane = static_cast<Plane>(p);
        EXPECT_EQ(ParsePlane(PlaneName(plane)), plane) << PlaneName(plane);
        for (const ColourMatrix matrix : {k601, k709}) {
            const auto parsed = ParseAxisLabel(AxisLabel(plane, matrix));
            ASSERT_TRUE(parsed) << AxisLabel(plane, matrix);
            EXPECT_EQ(parsed->first, plane);
            if (UsesMatrix(plane)) {
                EXPECT_EQ(parsed->second, matrix) << AxisLabel(plane, matrix);
            }
        }
    }
    struct Spelling {
        const char* text;
        std::optional<Plane> plane;
    };
    const Spelling spellings[] = {{"LAB-A", Plane::LabA}, {"Hue", Plane::Hue}, {"r", Plane::Red}, {"2", Plane::Red},
                                  {"G", Plane::Green},    {"lab", std::nullopt}, {"y", std::nullopt}, {"", std::nullopt},
                                  {"3", std::nullopt},    {"cb ", std::nullopt}};
    for (const Spelling& s : spellings)
        EXPECT_EQ(ParsePlane(s.text), s.plane) << "'" << s.text << "'";

    EXPECT_EQ(AxisLabel(Plane::Cb, k601), "cb");
    EXPECT_EQ(AxisLabel(Plane::Cb, k709), "cb@bt709");
    EXPECT_EQ(AxisLabel(Plane::Hue, k709), "hue");
    EXPECT_EQ(PlanesLabel({Plane::Luma, Plane::Value, k709}), "luma@bt709,value");
    for (const char* bad : {"hue@bt709", "cb@bt2020", "cb@", "Cb", "blue@bt601", "cb@bt709x"})
        EXPECT_FALSE(ParseAxisLabel(bad)) << bad;
    EXPECT_EQ(ParseAxisLabel("cb@bt601"), std::pair(Plane::Cb, k601));
    EXPECT_EQ(ParseMatrix("BT709"), k709);
    EXPECT_FALSE(ParseMatrix("709"));
}

TEST(Plane, MapsOfTheSamePlanesDifferOnlyByAMatrixTheyUse)
{
    EXPECT_TRUE((MapPlanes{Plane::Hue, Plane::Saturation, k601}.Same({Plane::Hue, Plane::Saturation, k709})));
    EXPECT_FALSE((MapPlanes{Plane::Cb, Plane::Saturation, k601}.Same({Plane::Cb, Plane::Saturation, k709})));
    EXPECT_FALSE((MapPlanes{Plane::Cb, Plane::Cr, k601}.Same({Plane::Cr, Plane::Cb, k601})));
    EXPECT_TRUE((MapPlanes{}.Channels()));
    EXPECT_FALSE((MapPlanes{Plane::Blue, Plane::Value}.Channels()));
}
