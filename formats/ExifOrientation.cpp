/*
 * Finds the orientation entry in the first directory of the block's TIFF structure, reading
 * numbers in the byte order its first two bytes declare and giving 1 when a check fails.
 */
#include "ExifOrientation.h"

#include <cstring>

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> exif) noexcept
{
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
        exif = exif.subspan(6);
    if (exif.size() < 8)
        return 1;
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M'))
        return 1;
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    if (u16(2) != 42)
        return 1;
    const std::uint32_t ifd = u32(4);
    // At least 8 bytes remain here, so the subtraction cannot wrap, and the two-byte entry count
    // at ifd lies inside the block.
    if (ifd > exif.size() - 2)
        return 1;
    const std::uint32_t entries = u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t{ifd} + 2 + 12 * std::size_t{i};
        if (at + 12 > exif.size())
            return 1;
        if (u16(at) != kOrientationTag)
            continue;
        if (u16(at + 2) != kShort || u32(at + 4) != 1)
            return 1;
        // A lone SHORT fills the first two bytes of the four-byte value field in either byte
        // order, so u32 would misread big-endian blocks.
        const std::uint32_t value = u16(at + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}
