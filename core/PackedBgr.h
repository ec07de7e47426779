#pragma once

#include <cstdint>

// A colour in the low three bytes of a word: blue, then green, then red, as a
// 24-bit pixel stores them. Tables of colours (a palette's, every 16-bit
// value's) are kept this way by the readers and used so by the counts.
using TPackedBgr = std::uint32_t;

constexpr TPackedBgr PackBgr(std::uint8_t blue, std::uint8_t green, std::uint8_t red) noexcept
{
    return static_cast<TPackedBgr>(blue) | static_cast<TPackedBgr>(green) << 8 | static_cast<TPackedBgr>(red) << 16;
}

// Channel 0 blue, 1 green, 2 red.
constexpr std::uint8_t ChannelOf(TPackedBgr colour, int channel) noexcept
{
    return static_cast<std::uint8_t>(colour >> (8 * channel));
}
