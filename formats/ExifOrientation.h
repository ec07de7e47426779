#pragma once

#include <cstdint>
#include <span>

// The orientation an Exif block asks its picture to be shown in, 1 to 8 as
// Exif numbers them (1: as stored), from the block as JPEG's APP1 segment
// ("Exif\0\0" first), PNG's eXIf chunk or WebP's EXIF chunk holds it (with
// or without that prefix). 1 for a block without a valid orientation: a
// broken block never stops a picture.
int ExifOrientation(std::span<const std::uint8_t> exif) noexcept;

// The largest Exif block read for its orientation; larger ones are passed by.
inline constexpr std::size_t kMostExifBytes = std::size_t{1} << 16;
