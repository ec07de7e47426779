#pragma once

#include "Channel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a map's column or row measures of a 24-bit sRGB pixel: one of its
// three channels, or a value worked out from all three. Every plane gives
// 0..255, so a map stays 256 x 256.
enum class Plane : int {
    // A channel is a plane, at the channel's own index.
    Blue = static_cast<int>(Channel::Blue),
    Green = static_cast<int>(Channel::Green),
    Red = static_cast<int>(Channel::Red),
    Luma = kChannels,
    Cb,
    Cr,
    Hue,
    Saturation,
    Value,
    LabL,
    LabA,
    LabB,
};

inline constexpr int kPlanes = static_cast<int>(Plane::LabB) + 1;
inline constexpr std::array<Plane, kPlanes> kEveryPlane = [] {
    std::array<Plane, kPlanes> planes{};
    for (int index = 0; index < kPlanes; ++index)
        planes[static_cast<std::size_t>(index)] = static_cast<Plane>(index);
    return planes;
}();

// The luma weights of luma, cb and cr.
enum class ColourMatrix { Bt601, Bt709 };

constexpr Plane PlaneOf(Channel channel) noexcept
{
    return static_cast<Plane>(channel);
}

// The channel a plane is, or nothing for a plane worked out from all three.
constexpr std::optional<Channel> ChannelOfPlane(Plane plane) noexcept
{
    return ChannelAt(static_cast<int>(plane));
}

constexpr bool IsChannelPlane(Plane plane) noexcept
{
    return ChannelOfPlane(plane).has_value();
}

// Only luma, cb and cr depend on the matrix.
constexpr bool UsesMatrix(Plane plane) noexcept
{
    return plane == Plane::Luma || plane == Plane::Cb || plane == Plane::Cr;
}

// "blue" ... "lab-b": the name the command line, the statistics and the CSV
// header give it.
const char* PlaneName(Plane plane) noexcept;
const char* MatrixName(ColourMatrix matrix) noexcept;

// A plane's name, or a channel's short spelling (b, g, r, 0, 1, 2), in any case.
std::optional<Plane> ParsePlane(std::string_view text);
std::optional<ColourMatrix> ParseMatrix(std::string_view text);

// The plane's value of the pixel blue, green, red, by its formula worked out
// exactly (luma, cb, cr, hue and saturation as ratios of whole numbers) or in
// double precision (lab-*), rounded half up and clamped to 0..255.
std::uint8_t PlaneValue(Plane plane, ColourMatrix matrix, std::uint8_t blue, std::uint8_t green, std::uint8_t red) noexcept;

// The matrix's luma weights in parts of `scale`: Kr and Kb exactly, Kg = 1 - Kr - Kb.
struct LumaWeights {
    long long scale, kr, kb;
};

constexpr LumaWeights LumaWeightsOf(ColourMatrix matrix) noexcept
{
    return matrix == ColourMatrix::Bt709 ? LumaWeights{10000, 2126, 722} : LumaWeights{1000, 299, 114};
}

// The sRGB transfer function undone, for each 8-bit value: the linear light
// the lab planes start from.
const std::array<double, 256>& LinearSrgb() noexcept;

// CIE XYZ from sRGB's linear light (rows X, Y, Z; columns red, green, blue),
// and the D65 white's X and Z (its Y is 1) that the lab planes divide by.
inline constexpr double kSrgbToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                            {0.2126729, 0.7151522, 0.0721750},
                                            {0.0193339, 0.1191920, 0.9503041}};
inline constexpr double kWhiteX = 0.95047;
inline constexpr double kWhiteZ = 1.08883;

// The two planes of a map's columns (x) and rows (y) and the matrix they use.
struct MapPlanes {
    Plane x = PlaneOf(Channel::Blue);
    Plane y = PlaneOf(Channel::Green);
    ColourMatrix matrix = ColourMatrix::Bt601;

    bool Channels() const noexcept { return IsChannelPlane(x) && IsChannelPlane(y); }
    bool UseMatrix() const noexcept { return UsesMatrix(x) || UsesMatrix(y); }
    // Two maps count the same cells: the same planes, and the same matrix
    // where one of them uses it.
    bool Same(const MapPlanes& other) const noexcept
    {
        return x == other.x && y == other.y && (!UseMatrix() || matrix == other.matrix);
    }
};

// How a counts file's header names an axis: the plane's name, followed by
// "@bt709" for a plane counted with the BT.709 matrix (BT.601 is the default
// and goes unnamed, so "cb,cr,count" stays what it says).
std::string AxisLabel(Plane plane, ColourMatrix matrix);
// "blue,green" or "cb@bt709,cr@bt709": the planes of a map, for messages.
std::string PlanesLabel(const MapPlanes& planes);
// The reverse of AxisLabel, exact names only; "cb@bt601" is taken too.
std::optional<std::pair<Plane, ColourMatrix>> ParseAxisLabel(std::string_view label);
