#include "Plane.h"

#include "Channel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// The planes after the channels, which are named as channels.
constexpr std::array<const char*, kPlanes - kChannels> kWorkedOutNames{
    "luma", "cb", "cr", "hue", "saturation", "value", "lab-l", "lab-a", "lab-b"};

std::uint8_t Clamped(long long v) noexcept
{
    return static_cast<std::uint8_t>(std::clamp<long long>(v, 0, 255));
}

// n / d rounded half up (d > 0), as floor((2n + d) / 2d) in double: both are
// whole numbers far below 2^53, so the quotient is either a whole number,
// exact in double, or at least 1 / 2d from one, far more than its rounding
// error; a value exactly half way always goes up.
long long RoundRatio(long long n, long long d) noexcept
{
    return static_cast<long long>(std::floor(static_cast<double>(2 * n + d) / static_cast<double>(2 * d)));
}

std::uint8_t LumaPlane(Plane plane, ColourMatrix matrix, int b, int g, int r) noexcept
{
    const LumaWeights w = LumaWeightsOf(matrix);
    const long long kg = w.scale - w.kr - w.kb;
    const long long y = w.kr * r + kg * g + w.kb * b;  // Y in parts of scale
    switch (plane) {
    case Plane::Cb:  // 128 + (B - Y) / (2 (1 - Kb))
        return Clamped(128 + RoundRatio(w.scale * b - y, 2 * (w.scale - w.kb)));
    case Plane::Cr:  // 128 + (R - Y) / (2 (1 - Kr))
        return Clamped(128 + RoundRatio(w.scale * r - y, 2 * (w.scale - w.kr)));
    default:
        return Clamped(RoundRatio(y, w.scale));
    }
}

// Hue in 256ths of a turn, red at 0: h degrees are h * 256 / 360, and each
// sixth of the turn (60 degrees) spans 256 / 6 of them.
std::uint8_t HuePlane(int b, int g, int r) noexcept
{
    const int high = std::max({b, g, r});
    const int d = high - std::min({b, g, r});
    if (d == 0)
        return 0;
    long long sixths = 0;  // h / 60 in parts of d
    if (high == r)
        sixths = g >= b ? g - b : 6 * d + g - b;
    else if (high == g)
        sixths = 2 * d + b - r;
    else
        sixths = 4 * d + r - g;
    return static_cast<std::uint8_t>(RoundRatio(256 * sixths, 6LL * d) % 256);
}

// The cube root of t > 0 to double precision, without a division: a first
// guess at t^(-1/3) from the exponent's bits (3 % off), four Newton steps
// r (4 - t r^3) / 3, each of which doubles the correct digits, then t r^2.
inline double CubeRoot(double t) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    bits = 0x553EF0FF289DD796ull - bits / 3;
    double r = 0;
    std::memcpy(&r, &bits, sizeof r);
    for (int step = 0; step < 4; ++step)
        r *= (4 - t * r * r * r) * (1.0 / 3);
    return t * r * r;
}

inline double LabF(double t) noexcept
{
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? CubeRoot(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

// floor(v + 0.5) clamped to 0..255. Clamping first gives the same byte, and
// then v + 0.5 is positive, where a conversion's truncation is the floor.
std::uint8_t Rounded(double v) noexcept
{
    return static_cast<std::uint8_t>(static_cast<int>(std::clamp(v, 0.0, 255.0) + 0.5));
}

// CIELAB under D65 from the sRGB primaries' XYZ matrix.
std::uint8_t LabPlane(Plane plane, int b, int g, int r) noexcept
{
    const auto& linear = LinearSrgb();
    const double lr = linear[static_cast<std::size_t>(r)];
    const double lg = linear[static_cast<std::size_t>(g)];
    const double lb = linear[static_cast<std::size_t>(b)];
    const auto xyz = [&](int row) {
        return kSrgbToXyz[row][0] * lr + kSrgbToXyz[row][1] * lg + kSrgbToXyz[row][2] * lb;
    };
    const double fy = LabF(xyz(1));
    switch (plane) {
    case Plane::LabA: {
        const double fx = LabF(xyz(0) / kWhiteX);
        return Rounded(128 + 500 * (fx - fy));
    }
    case Plane::LabB: {
        const double fz = LabF(xyz(2) / kWhiteZ);
        return Rounded(128 + 200 * (fy - fz));
    }
    default:
        return Rounded((116 * fy - 16) * 255 / 100);
    }
}

}  // namespace

const std::array<double, 256>& LinearSrgb() noexcept
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            t[static_cast<std::size_t>(v)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

const char* PlaneName(Plane plane) noexcept
{
    if (const std::optional<Channel> channel = ChannelOfPlane(plane))
        return ChannelName(*channel);
    const int index = static_cast<int>(plane) - kChannels;
    return index >= 0 && index < kPlanes - kChannels ? kWorkedOutNames[static_cast<std::size_t>(index)] : "?";
}

const char* MatrixName(ColourMatrix matrix) noexcept
{
    return matrix == ColourMatrix::Bt709 ? "bt709" : "bt601";
}

std::optional<Plane> ParsePlane(std::string_view text)
{
    if (const std::optional<Channel> channel = ParseChannel(text))
        return PlaneOf(*channel);
    for (const Plane plane : kEveryPlane)
        if (SameIgnoringCase(text, PlaneName(plane)))
            return plane;
    return std::nullopt;
}

std::optional<ColourMatrix> ParseMatrix(std::string_view text)
{
    if (SameIgnoringCase(text, "bt601"))
        return ColourMatrix::Bt601;
    if (SameIgnoringCase(text, "bt709"))
        return ColourMatrix::Bt709;
    return std::nullopt;
}

std::uint8_t PlaneValue(Plane plane, ColourMatrix matrix, std::uint8_t blue, std::uint8_t green, std::uint8_t red) noexcept
{
    switch (plane) {
    case Plane::Blue: return blue;
    case Plane::Green: return green;
    case Plane::Red: return red;
    case Plane::Luma:
    case Plane::Cb:
    case Plane::Cr: return LumaPlane(plane, matrix, blue, green, red);
    case Plane::Hue: return HuePlane(blue, green, red);
    case Plane::Saturation: {
        const int high = std::max({blue, green, red});
        return high == 0 ? 0 : Clamped(RoundRatio(255LL * (high - std::min({blue, green, red})), high));
    }
    case Plane::Value: return std::max({blue, green, red});
    case Plane::LabL:
    case Plane::LabA:
    case Plane::LabB: return LabPlane(plane, blue, green, red);
    }
    return 0;
}

std::string AxisLabel(Plane plane, ColourMatrix matrix)
{
    std::string label = PlaneName(plane);
    if (UsesMatrix(plane) && matrix != ColourMatrix::Bt601)
        label += std::string("@") + MatrixName(matrix);
    return label;
}

std::string PlanesLabel(const MapPlanes& planes)
{
    return AxisLabel(planes.x, planes.matrix) + "," + AxisLabel(planes.y, planes.matrix);
}

std::optional<std::pair<Plane, ColourMatrix>> ParseAxisLabel(std::string_view label)
{
    const std::size_t at = label.find('@');
    const std::string_view name = label.substr(0, at);
    for (const Plane plane : kEveryPlane) {
        if (name != PlaneName(plane))
            continue;
        if (at == std::string_view::npos)
            return std::pair(plane, ColourMatrix::Bt601);
        if (!UsesMatrix(plane))
            return std::nullopt;
        const std::string_view matrix = label.substr(at + 1);
        if (matrix == "bt601")
            return std::pair(plane, ColourMatrix::Bt601);
        if (matrix == "bt709")
            return std::pair(plane, ColourMatrix::Bt709);
        return std::nullopt;
    }
    return std::nullopt;
}
