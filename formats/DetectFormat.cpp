#include "DetectFormat.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegStart{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 2> kBmpStart{'B', 'M'};

template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix)
{
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

PictureFormat DetectFormat(std::span<const std::uint8_t> firstBytes)
{
    if (StartsWith(firstBytes, kPngSignature))
        return PictureFormat::Png;
    if (StartsWith(firstBytes, kJpegStart))
        return PictureFormat::Jpeg;
    if (StartsWith(firstBytes, kBmpStart))
        return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

PictureFormat DetectFormat(ByteSource& source)
{
    return DetectFormat(source.Peek(kFormatSignatureBytes));
}

const char* FormatName(PictureFormat format) noexcept
{
    switch (format) {
    case PictureFormat::Bmp:
        return "bmp";
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::Unknown:
        break;
    }
    return "unknown";
}
