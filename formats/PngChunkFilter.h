#pragma once

#include "core/ByteSource.h"

#include <array>
#include <cstdint>
#include <span>

// Stands between a PNG's bytes and libspng: walks the chunks itself and hands
// on the signature and the critical chunks (IHDR, PLTE, IDAT, IEND, and any
// unknown critical one, which libspng then refuses) whole, as stored, so
// libspng still checks them and their CRCs. Ancillary chunks (text, profiles,
// Exif, gamma: nothing the pixels as we give them depend on) are dropped as
// they pass, whatever their number or size, so none of them is ever held;
// their CRCs go unchecked, as libspng by default discards an ancillary chunk
// with a bad CRC anyway. Transparency (tRNS, at most 256 bytes) is handed on
// too when asked for, since the pixels' alpha then depends on it. The first
// chunk is always handed on, for libspng to see that it is IHDR. Reading
// stops at the end of IEND: the bytes after it stay in the source.
class PngChunkFilter {
public:
    explicit PngChunkFilter(ByteSource& source, bool keepTransparency = false) :
        source_(source), keepTransparency_(keepTransparency)
    {
    }

    // Fills the buffer with the next bytes of the filtered file; false when
    // the file ends first (what the buffer then holds is unspecified).
    // Throws EDamaged for a chunk length past 2^31 - 1 or image data chunks
    // parted by another chunk, and what the source throws.
    bool Read(std::span<std::uint8_t> buffer);

    // The orientation an eXIf chunk passed so far asks for (see
    // ExifOrientation), 1 without one.
    int Orientation() const noexcept { return orientation_; }

private:
    // Reads chunk headers, dropping ancillary chunks, up to the next one to
    // hand on; false when the source ends first.
    bool NextChunk();
    bool Drop(std::uint32_t length);
    bool TakeExif(std::uint32_t length);

    ByteSource& source_;
    bool keepTransparency_;
    int orientation_ = 1;
    std::array<std::uint8_t, 8> header_{};
    std::size_t headerGiven_ = header_.size();  // of the header being handed on
    std::uint64_t passLeft_ = 8;                // the signature first, then each chunk's data and CRC
    bool firstChunk_ = true;
    bool inImageData_ = false;                  // the last chunk handed on was IDAT
    bool droppedInImageData_ = false;           // and a chunk was dropped after it
    bool atEnd_ = false;                        // IEND was handed on
};
