/*
 * Builds and splits integers a byte at a time with shifts, so pointers need no alignment. The
 * 32-bit stores and appends go through the 16-bit ones, low half first. No length is checked: the
 * caller must supply the two or four bytes a load or store touches.
 */
#pragma once

// Numbers as BMP files hold them: least significant byte first, whatever
// the machine's own order.

#include <cstdint>
#include <vector>

inline std::uint16_t LoadLE16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept
{
    // Each byte is widened before its shift: 0x80 or more moved up 24 places would not fit the
    // signed int it otherwise promotes to.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::int32_t LoadLE32Signed(const std::uint8_t* p) noexcept
{
    return static_cast<std::int32_t>(LoadLE32(p));
}

inline void StoreLE16(std::uint8_t* p, std::uint16_t value) noexcept
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t value) noexcept
{
    StoreLE16(p, static_cast<std::uint16_t>(value));
    StoreLE16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void AppendLE16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    out.insert(out.end(), bytes, bytes + 2);
}

inline void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    AppendLE16(out, static_cast<std::uint16_t>(value));
    AppendLE16(out, static_cast<std::uint16_t>(value >> 16));
}
