#pragma once

#include "core/ByteSource.h"

#include <cstdint>
#include <vector>

// The bytes of one BMP picture taken from a stream that cannot be read at an
// offset (standard input): its headers, colour table and pixel data, and not
// a byte beyond, so whatever follows stays in the stream. Uncompressed data
// end where the rows need them to; RLE data after the image size the header
// gives, or at their end-of-picture marker when it gives none. A stream that
// ends sooner gives what it held, which the reader then finds cut short. The
// header is checked against maxPixels before the pixel data are read, and a
// pixel-data offset far past the headers is refused rather than read to.
std::vector<std::uint8_t> ReadBmpExtent(ByteSource& stream, std::uint64_t maxPixels);
