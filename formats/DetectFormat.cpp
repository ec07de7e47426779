#include "DetectFormat.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegStart{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 2> kBmpStart{'B', 'M'};

template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix)
{
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool HasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text)
{
    return bytes.size() >= at + text.size() && std::equal(text.begin(), text.end(), bytes.begin() + at);
}

bool IsTiff(std::span<const std::uint8_t> b)
{
    if (b.size() < 4)
        return false;
    const bool little = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
    const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
    return little || big;
}

// Text of any language: no bytes below space but tab, line ends and form feed.
bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) {
        return c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\n' || c == '\r' || c == '\f');
    });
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
    if (HasText(firstBytes, 0, "RIFF") && HasText(firstBytes, 8, "WEBP"))
        return PictureFormat::Webp;
    if (IsTiff(firstBytes))
        return PictureFormat::Tiff;
    return PictureFormat::Unknown;
}

PictureFormat DetectFormat(ByteSource& source)
{
    return DetectFormat(source.Peek(kFormatSignatureBytes));
}

const char* Lookalike(std::span<const std::uint8_t> b)
{
    if (HasText(b, 0, "GIF87a") || HasText(b, 0, "GIF89a"))
        return "GIF";
    if (HasText(b, 4, "ftyp")) {
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"})
            if (HasText(b, 8, brand))
                return "HEIF/AVIF";
    }
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
        (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t'))
        return "PNM";
    // An icon directory: reserved 0, type 1 (icon) or 2 (cursor), at least one entry.
    if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 && (b[4] | b[5]) != 0)
        return "ICO";
    if (LooksLikeText(b))
        return "plain text";
    return nullptr;
}
