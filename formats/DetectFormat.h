#pragma once

#include "core/ByteSource.h"
#include "core/PictureInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>

// How many leading bytes DetectFormat needs at most.
inline constexpr std::size_t kFormatSignatureBytes = 12;

// The format the first bytes of a file announce: "BM" for BMP, the eight-byte
// PNG signature, a JPEG start-of-image marker followed by another marker
// (FF D8 FF), a RIFF container of kind WEBP, a TIFF byte-order mark with
// its 42 (classic or BigTIFF 43), or a binary PGM, PPM or PAM magic number
// (P5, P6, P7) and whitespace. Anything else, a short or empty file
// included, is Unknown.
PictureFormat DetectFormat(std::span<const std::uint8_t> firstBytes);

// The same from a stream's first bytes, which stay there to be read.
PictureFormat DetectFormat(ByteSource& source);

// How many leading bytes Lookalike looks at, at most: text is told over
// this many.
inline constexpr std::size_t kLookalikeBytes = 256;

// What bytes of no format we read look like, for the reason that refuses
// them: "GIF", "HEIF/AVIF", "JPEG 2000", "JPEG XL", "PSD", "OpenEXR", "PNM",
// "ICO", "TGA" or "plain text"; nullptr when they look like nothing in
// particular.
const char* Lookalike(std::span<const std::uint8_t> firstBytes);
