#pragma once

#include "ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <span>

enum class PictureFormat { Unknown, Bmp, Png, Jpeg };

// How many leading bytes DetectFormat needs at most.
inline constexpr std::size_t kFormatSignatureBytes = 8;

// The format the first bytes of a file announce: "BM" for BMP, the eight-byte
// PNG signature, or a JPEG start-of-image marker followed by another marker
// (FF D8 FF). Anything else, a short or empty file included, is Unknown.
PictureFormat DetectFormat(std::span<const std::uint8_t> firstBytes);

// The same from a stream's first bytes, which stay there to be read.
PictureFormat DetectFormat(ByteSource& source);

// "bmp", "png", "jpeg", or "unknown": the names PictureInfo carries.
const char* FormatName(PictureFormat format) noexcept;
