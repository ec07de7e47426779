#include "DetectFormat.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegStart{0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 2> kBmpStart{'B', 'M'};
// A JPEG 2000 codestream's start and size markers; a JPEG XL codestream.
constexpr std::array<std::uint8_t, 4> kJ2kStart{0xFF, 0x4F, 0xFF, 0x51};
constexpr std::array<std::uint8_t, 2> kJxlStart{0xFF, 0x0A};
constexpr std::array<std::uint8_t, 4> kExrStart{0x76, 0x2F, 0x31, 0x01};

template <std::size_t N>
bool StartsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix)
{
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool HasText(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text)
{
    return bytes.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + at, [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

bool IsTiff(std::span<const std::uint8_t> b)
{
    if (b.size() < 4)
        return false;
    const bool little = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
    const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
    return little || big;
}

// P5, P6 or P7 and whitespace as Netpbm knows it; the plain (text) kinds
// P1 to P3 and the bitmap P4 are not read.
bool IsBinaryPnm(std::span<const std::uint8_t> b)
{
    if (b.size() < 3 || b[0] != 'P' || b[1] < '5' || b[1] > '7')
        return false;
    const std::uint8_t c = b[2];
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text: printable ASCII, tabs, line ends, form feeds and whole UTF-8
// sequences, over the whole window; a full window (the text goes on past
// it) must hold a line end as well. NULs, other control bytes and high
// bytes that make no UTF-8 are never text, which random bytes soon show.
bool LooksLikeText(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return false;
    const bool full = bytes.size() >= kLookalikeBytes;
    bool lineEnd = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            if (c == '\n' || c == '\r')
                lineEnd = true;
            else if (c < 0x20 ? c != '\t' && c != '\f' : c == 0x7F)
                return false;
            ++i;
            continue;
        }
        // A lead byte and its continuation bytes, shortest forms only.
        const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= bytes.size())
                return full;  // a sequence the window cuts
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            if (k == 1 && ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
                           (c == 0xF4 && next > 0x8F)))
                return false;
        }
        i += length;
    }
    return lineEnd || !full;
}

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// TGA has no signature, so only a header whose every field is one a writer
// gives: a known image type with a colour map exactly when it is a palette
// kind, a depth that kind takes, a size, and the two reserved descriptor bits
// clear.
bool LooksLikeTga(std::span<const std::uint8_t> b)
{
    if (b.size() < 18)
        return false;
    const unsigned mapType = b[1], type = b[2], mapDepth = b[7], depth = b[16], descriptor = b[17];
    const unsigned kind = type & 7u;  // 1 palette, 2 true colour, 3 grey; +8 run-length coded
    if ((type & ~8u) == 0 || (type & ~8u) > 3 || mapType > 1 || (descriptor & 0xC0) != 0)
        return false;
    if (Le16(b, 12) == 0 || Le16(b, 14) == 0)
        return false;
    if (kind == 1) {
        if (mapType != 1 || Le16(b, 5) == 0 || (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32) ||
            (depth != 8 && depth != 16))
            return false;
    } else {
        if (mapType != 0 || Le16(b, 3) != 0 || Le16(b, 5) != 0 || mapDepth != 0)
            return false;
        const bool fits = kind == 3 ? depth == 8 || depth == 16 : depth == 15 || depth == 16 || depth == 24 || depth == 32;
        if (!fits)
            return false;
    }
    return (descriptor & 0x0F) <= 8;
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
    if (IsBinaryPnm(firstBytes))
        return PictureFormat::Pnm;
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
    if (HasText(b, 4, "jP  \r\n\x87\n") || StartsWith(b, kJ2kStart))
        return "JPEG 2000";
    if (HasText(b, 4, "JXL \r\n\x87\n") || StartsWith(b, kJxlStart))
        return "JPEG XL";
    if (HasText(b, 0, "8BPS") && b.size() >= 6 && b[4] == 0 && (b[5] == 1 || b[5] == 2))
        return "PSD";
    if (StartsWith(b, kExrStart))
        return "OpenEXR";
    // An icon directory: reserved 0, type 1 (icon) or 2 (cursor), at least one entry.
    if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 && (b[4] | b[5]) != 0)
        return "ICO";
    if (LooksLikeTga(b))
        return "TGA";
    if (LooksLikeText(b))
        return "plain text";
    return nullptr;
}
