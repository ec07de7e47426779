#include "BmpHeader.h"

#include "core/Exception.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
// Smallest info header that holds size, width, height, planes and bit count.
constexpr std::uint32_t kShortestInfoHeader = 16;
// The longest header version whose fields are known; longer ones are skipped.
constexpr std::uint32_t kKnownInfoHeader = 124;
// Masks stand inside headers this long, after them in shorter ones.
constexpr std::uint32_t kHeaderWithMasks = 52;

[[noreturn]] void Fail(const std::string& reason)
{
    throw EDamaged(reason);
}

[[noreturn]] void FailUnsupported(const std::string& reason)
{
    throw ENotSupported(reason);
}

void ReadExactly(const ByteSource& source, std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 const char* failure)
{
    if (source.ReadAt(offset, out, count) != count)
        Fail(failure);
}

TPixelFormat FormatFor(int bitCount)
{
    switch (bitCount) {
    case 1: return TPixelFormat::pf1bit;
    case 2: return TPixelFormat::pf2bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16: return TPixelFormat::pf16bit;
    case 24: return TPixelFormat::pf24bit;
    case 32: return TPixelFormat::pf32bit;
    }
    FailUnsupported("unsupported bit count " + std::to_string(bitCount));
}

// A mask is one unbroken run of set bits, or 0 for a channel that is always 0.
void CheckMask(std::uint32_t mask)
{
    if (mask == 0)
        return;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    if ((run & (run + 1)) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "colour mask 0x%08X is not one run of bits", static_cast<unsigned>(mask));
        Fail(text);
    }
}

}  // namespace

TBmpHeader ParseBmpHeader(const ByteSource& source, std::uint64_t maxPixels)
{
    const std::uint64_t fileSize = source.Size();
    if (fileSize < kFileHeaderSize)
        Fail("too short to be a BMP file");
    std::uint8_t fileHeader[kFileHeaderSize];
    ReadExactly(source, 0, fileHeader, sizeof fileHeader, "too short to be a BMP file");
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        Fail("not a BMP file");
    // The file size and reserved words are not used: writers fill them carelessly.
    const std::uint32_t offBits = LoadLE32(fileHeader + 10);

    std::uint8_t info[kKnownInfoHeader] = {};  // fields a short header lacks read as 0
    ReadExactly(source, kFileHeaderSize, info, 4, "ends inside its info header");
    const std::uint32_t headerSize = LoadLE32(info);
    if (headerSize != kCoreHeaderSize && headerSize < kShortestInfoHeader)
        FailUnsupported("unsupported info header size " + std::to_string(headerSize));
    if (kFileHeaderSize + headerSize > fileSize)
        Fail("ends inside its info header");
    // Only whole fields count: from the size on, every field that can be cut
    // short is 4 bytes on a 4-byte boundary, so a part field reads as 0.
    ReadExactly(source, kFileHeaderSize, info, std::min(headerSize / 4 * 4, kKnownInfoHeader), "ends inside its info header");
    std::uint64_t pos = kFileHeaderSize + headerSize;

    TBmpHeader header;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned planes = 0;
    std::uint32_t clrUsed = 0;
    if (headerSize == kCoreHeaderSize) {
        header.core = true;
        width = LoadLE16(info + 4);
        height = LoadLE16(info + 6);
        planes = LoadLE16(info + 8);
        header.bitCount = LoadLE16(info + 10);
    } else {
        width = LoadLE32Signed(info + 4);
        height = LoadLE32Signed(info + 8);
        planes = LoadLE16(info + 12);
        header.bitCount = LoadLE16(info + 14);
        header.compression = LoadLE32(info + 16);
        // The image size (info + 20) is only a hint, used below for RLE alone.
        header.xPelsPerMeter = LoadLE32Signed(info + 24);
        header.yPelsPerMeter = LoadLE32Signed(info + 28);
        clrUsed = LoadLE32(info + 32);
        header.clrImportant = LoadLE32(info + 36);
    }
    const std::uint32_t imageSize = LoadLE32(info + 20);
    // Bytes 56 on (colour space, gamma, intent, profile) are skipped: nothing is colour-managed.

    if (planes != 1)
        Fail("planes " + std::to_string(planes) + ", not 1");
    // These hold a whole JPEG or PNG file, with bit count 0: said before the bit count is.
    if (header.compression == kBiJpeg || header.compression == kBiPng)
        FailUnsupported("BMP pictures holding JPEG or PNG data are not supported");
    header.format = FormatFor(header.bitCount);
    switch (header.compression) {
    case kBiRgb:
        break;
    case kBiRle8:
    case kBiRle4: {
        const int needs = header.compression == kBiRle8 ? 8 : 4;
        if (header.bitCount != needs)
            Fail("compression " + std::to_string(header.compression) + " with bit count " + std::to_string(header.bitCount));
        break;
    }
    case kBiBitFields:
    case kBiAlphaBitFields:
        if (header.bitCount != 16 && header.bitCount != 32)
            Fail("compression " + std::to_string(header.compression) + " with bit count " + std::to_string(header.bitCount));
        break;
    default:
        FailUnsupported("unsupported compression " + std::to_string(header.compression));
    }

    if (height < 0) {
        header.topDown = true;
        height = -height;  // held in 64 bits, so even the most negative height negates safely
    }
    if (width <= 0)
        Fail("width " + std::to_string(width));
    if (height == 0)
        Fail("height 0");
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (pixels > maxPixels)
        throw EOverBudget("bmp picture of " + size + " is over the limit of " + std::to_string(maxPixels) + " pixels");
    if (pixels > kBmpMaxPixels)
        FailUnsupported("too large: " + size);
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);

    if (header.compression == kBiBitFields || header.compression == kBiAlphaBitFields) {
        std::uint8_t masks[16] = {};
        if (headerSize >= kHeaderWithMasks) {
            // Headers of 56 bytes and more (V3, V4, V5) hold the alpha mask after the others.
            std::memcpy(masks, info + 40, headerSize >= kHeaderWithMasks + 4 ? 16 : 12);
        } else {
            // Bit fields with alpha bring a fourth mask, which is skipped: alpha is not shown.
            const std::uint64_t count = header.compression == kBiAlphaBitFields ? 4 : 3;
            if (pos + 4 * count > fileSize)
                Fail("ends inside its colour masks");
            ReadExactly(source, pos, masks, 4 * count, "ends inside its colour masks");
            pos += 4 * count;
        }
        header.masks = {LoadLE32(masks), LoadLE32(masks + 4), LoadLE32(masks + 8)};
        header.alphaMask = LoadLE32(masks + 12);
        CheckMask(header.masks.Red);
        CheckMask(header.masks.Green);
        CheckMask(header.masks.Blue);
        // All-zero masks would mean the plain layout; these pictures are black.
        header.masksBlack = header.masks.Plain();
    }

    const std::uint64_t entrySize = header.core ? 3 : 4;
    std::uint64_t entries = clrUsed;
    if (entries == 0 && header.bitCount <= 8)
        entries = std::uint64_t{1} << header.bitCount;
    // A pixel-data offset between the headers and the end of the file is
    // honoured; a table that would run past it holds what fits before it.
    const bool offsetHonoured = offBits >= pos && offBits < fileSize;
    if (offsetHonoured)
        entries = std::min(entries, (offBits - pos) / entrySize);
    if (pos + entries * entrySize > fileSize)
        Fail("ends inside its colour table");
    if (header.bitCount <= 8) {
        // More than 256 entries: the rest are skipped, no index can reach them.
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(entries, kMaxPaletteEntries));
        std::uint8_t table[kMaxPaletteEntries * 4];
        ReadExactly(source, pos, table, kept * entrySize, "ends inside its colour table");
        header.palette.resize(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            const std::uint8_t* e = table + i * entrySize;
            header.palette[i] = {e[0], e[1], e[2], entrySize == 4 ? e[3] : std::uint8_t{0}};
        }
    }
    pos += entries * entrySize;
    header.dataOffset = offsetHonoured ? offBits : pos;
    header.imageSize = imageSize;
    header.dataSize = std::min(header.StatedDataSize(), fileSize - header.dataOffset);
    return header;
}
