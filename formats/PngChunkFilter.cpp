#include "PngChunkFilter.h"

#include "ExifOrientation.h"

#include "core/Exception.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace {

// The largest chunk length the format allows.
constexpr std::uint32_t kMostChunkBytes = 0x7FFFFFFFu;

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A chunk whose type's first letter is upper case is critical.
bool Critical(const std::uint8_t* type)
{
    return (type[0] & 0x20) == 0;
}

[[noreturn]] void Damaged(int reason)
{
    // libspng's own wording, as for the chunks it reads itself.
    throw EDamaged(std::string("damaged PNG file: ") + spng_strerror(reason));
}

}  // namespace

bool PngChunkFilter::Read(std::span<std::uint8_t> buffer)
{
    while (!buffer.empty()) {
        if (headerGiven_ < header_.size()) {
            const std::size_t n = std::min(buffer.size(), header_.size() - headerGiven_);
            std::memcpy(buffer.data(), header_.data() + headerGiven_, n);
            headerGiven_ += n;
            buffer = buffer.subspan(n);
        } else if (passLeft_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), passLeft_));
            const std::size_t got = source_.Read(buffer.first(n));
            passLeft_ -= got;
            if (got < n)
                return false;
            buffer = buffer.subspan(n);
        } else if (atEnd_ || !NextChunk()) {
            return false;
        }
    }
    return true;
}

bool PngChunkFilter::NextChunk()
{
    for (;;) {
        if (source_.Read(header_) < header_.size())
            return false;
        const std::uint32_t length = BigEndian32(header_.data());
        if (length > kMostChunkBytes)
            Damaged(SPNG_ECHUNK_STDLEN);
        const std::uint8_t* type = header_.data() + 4;
        // A longer tRNS is not one the format allows; it is dropped as the others.
        const bool transparency = keepTransparency_ && std::memcmp(type, "tRNS", 4) == 0 && length <= 256;
        if (firstChunk_ || Critical(type) || transparency) {
            const bool imageData = std::memcmp(type, "IDAT", 4) == 0;
            // libspng would see the gap a dropped chunk leaves in the image data.
            if (imageData && droppedInImageData_)
                Damaged(SPNG_ECHUNK_POS);
            firstChunk_ = false;
            inImageData_ = imageData;
            droppedInImageData_ = false;
            headerGiven_ = 0;
            passLeft_ = std::uint64_t{length} + 4;
            atEnd_ = std::memcmp(type, "IEND", 4) == 0;
            return true;
        }
        droppedInImageData_ = inImageData_;
        // Exif is read for the orientation it gives, and dropped all the same.
        const bool exif = std::memcmp(type, "eXIf", 4) == 0 && length <= kMostExifBytes;
        if (!(exif ? TakeExif(length) : Drop(length)))
            return false;
    }
}

bool PngChunkFilter::TakeExif(std::uint32_t length)
{
    std::vector<std::uint8_t> exif(std::size_t{length} + 4);  // the data and the CRC
    if (source_.Read(exif) < exif.size())
        return false;
    const int orientation = ExifOrientation(std::span(exif).first(length));
    if (orientation != 1)
        orientation_ = orientation;
    return true;
}

bool PngChunkFilter::Drop(std::uint32_t length)
{
    std::array<std::uint8_t, 8192> piece;
    for (std::uint64_t left = std::uint64_t{length} + 4; left > 0;) {  // the data and the CRC
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        if (source_.Read({piece.data(), n}) < n)
            return false;
        left -= n;
    }
    return true;
}
