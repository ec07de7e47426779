#include "ReadBmp.h"

#include "FileDescriptor.h"

#include "core/Exception.h"
#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
// Smallest info header that holds size, width, height, planes and bit count.
constexpr std::uint32_t kShortestInfoHeader = 16;
// The longest header version whose fields are known; longer ones are skipped.
constexpr std::uint32_t kKnownInfoHeader = 124;
// Masks stand inside headers this long, after them in shorter ones.
constexpr std::uint32_t kHeaderWithMasks = 52;
// Refused before anything is allocated: far past any real picture, and it
// keeps every size below well inside 64 bits.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 30;

enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6 };

[[noreturn]] void Fail(const std::string& reason)
{
    throw EInvalidGraphic(reason);
}

// Where the bytes come from: memory, or an open file read in place so that
// pixel rows go straight into the raster.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies up to count bytes from offset; returns how many there were.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const = 0;
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override
    {
        if (offset >= bytes_.size())
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, n);
        return n;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

class TFileSource final : public TByteSource {
public:
    TFileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw EReadError(std::string("cannot be read: ") + std::strerror(errno));
            if (n == 0)
                break;  // the file got shorter while we read it: what is missing stays 0
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
    std::uint64_t size_;
};

void ReadExactly(const TByteSource& source, std::uint64_t offset, std::uint8_t* out, std::size_t count,
                 const char* failure)
{
    if (source.ReadAt(offset, out, count) != count)
        Fail(failure);
}

// What the headers say, checked, before anything is allocated.
struct TBmpHeader {
    bool core = false;
    int width = 0;
    int height = 0;  // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    TPixelFormat format = TPixelFormat::pfDevice;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrImportant = 0;
    TColorMasks masks;
    bool masksBlack = false;  // bit fields whose three masks are all 0
    std::vector<TRGBQuad> palette;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;  // what the file holds of the pixel data
    std::uint64_t dataNeeded = 0;  // what the rows need, uncompressed
};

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
    Fail("unsupported bit count " + std::to_string(bitCount));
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

TBmpHeader ParseBmpHeader(const TByteSource& source)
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
        Fail("unsupported info header size " + std::to_string(headerSize));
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
        Fail("unsupported compression " + std::to_string(header.compression));
    }

    if (height < 0) {
        header.topDown = true;
        height = -height;  // held in 64 bits, so even the most negative height negates safely
    }
    if (width <= 0)
        Fail("width " + std::to_string(width));
    if (height == 0)
        Fail("height 0");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
        Fail("too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);

    if (header.compression == kBiBitFields || header.compression == kBiAlphaBitFields) {
        std::uint8_t masks[12];
        if (headerSize >= kHeaderWithMasks) {
            std::memcpy(masks, info + 40, sizeof masks);
        } else {
            // Bit fields with alpha bring a fourth mask, which is skipped: alpha is not shown.
            const std::uint64_t count = header.compression == kBiAlphaBitFields ? 4 : 3;
            if (pos + 4 * count > fileSize)
                Fail("ends inside its colour masks");
            ReadExactly(source, pos, masks, sizeof masks, "ends inside its colour masks");
            pos += 4 * count;
        }
        header.masks = {LoadLE32(masks), LoadLE32(masks + 4), LoadLE32(masks + 8)};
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

    const std::uint64_t rows = static_cast<std::uint64_t>(header.height);
    header.dataNeeded = TBitmap::RowSizeFor(header.format, header.width) * rows;
    const std::uint64_t wanted = (header.compression == kBiRle8 || header.compression == kBiRle4) && imageSize != 0
                                     ? imageSize
                                     : header.dataNeeded;
    header.dataSize = std::min(wanted, fileSize - header.dataOffset);
    return header;
}

// RLE data as a bounded state machine: runs and deltas past the end of a row
// are clipped, past the last row they end the decoding, and pixels that are
// never set keep index 0. Returns false when the data ran out first.
bool DecodeRle(const std::vector<std::uint8_t>& data, bool rle4, TBitmap& bitmap)
{
    const std::uint64_t width = static_cast<std::uint64_t>(bitmap.Width());
    const std::uint64_t height = static_cast<std::uint64_t>(bitmap.Height());
    const std::size_t rowSize = bitmap.RowSize();
    std::uint8_t* const bits = bitmap.Bits();
    const std::size_t size = data.size();

    std::uint64_t x = 0;
    std::uint64_t y = 0;  // rows in file order, which is the order they are held in
    auto put = [&](std::uint8_t index) {
        if (x < width) {
            std::uint8_t* row = bits + y * rowSize;
            if (!rle4)
                row[x] = index;
            else if (x % 2 == 0)
                row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (index << 4));
            else
                row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
        }
        ++x;
    };

    std::size_t i = 0;
    while (y < height && i + 2 <= size) {
        const unsigned count = data[i];
        const unsigned value = data[i + 1];
        i += 2;
        if (count > 0) {
            // An encoded run: one byte repeated, or in RLE4 two nibbles alternating.
            const unsigned inRow = x < width ? static_cast<unsigned>(std::min<std::uint64_t>(count, width - x)) : 0;
            for (unsigned k = 0; k < inRow; ++k)
                put(static_cast<std::uint8_t>(rle4 ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value));
            x += count - inRow;
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return true;
        case 2:  // delta: move right and up (further on in the file's rows)
            if (i + 2 > size)
                return false;
            x += data[i];
            y += data[i + 1];
            i += 2;
            break;
        default: {  // absolute: `value` literal pixels, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            if (bytes > size - i)
                return false;
            for (unsigned k = 0; k < value; ++k) {
                const std::uint8_t byte = data[i + (rle4 ? k / 2 : k)];
                put(static_cast<std::uint8_t>(rle4 ? (k % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte));
            }
            i += std::min(bytes + bytes % 2, size - i);
            break;
        }
        }
    }
    return y >= height;
}

TBitmap DecodeBmp(const TBmpHeader& header, const TByteSource& source, TPixelDataExtent& extent)
{
    TBitmap bitmap;
    bitmap.Create(header.format, header.width, header.height,
                  header.topDown ? TRowOrder::TopDown : TRowOrder::BottomUp);
    if (header.compression == kBiRle8 || header.compression == kBiRle4) {
        std::vector<std::uint8_t> data;
        TranslateBadAlloc([&] { data.resize(static_cast<std::size_t>(header.dataSize)); });
        data.resize(source.ReadAt(header.dataOffset, data.data(), data.size()));
        extent = {data.size(), 0, !DecodeRle(data, header.compression == kBiRle4, bitmap)};
    } else {
        // The file's rows are held in the file's order, so the pixel data go
        // straight in, in one piece; bytes the file lacks stay 0.
        const std::uint64_t held = header.masksBlack
                                       ? header.dataSize
                                       : source.ReadAt(header.dataOffset, bitmap.Bits(), static_cast<std::size_t>(header.dataSize));
        extent = {held, header.dataNeeded, held < header.dataNeeded};
    }
    bitmap.SetCoreHeader(header.core);
    bitmap.SetResolution(header.xPelsPerMeter, header.yPelsPerMeter);
    bitmap.SetClrImportant(header.clrImportant);
    if (!header.masksBlack)
        bitmap.SetColorMasks(header.masks);
    bitmap.SetPalette(header.palette);
    return bitmap;
}

void ReadFrom(const TByteSource& source, TBitmap& bitmap, TPixelDataExtent* extent)
{
    TPixelDataExtent found;
    if (source.Size() == 0) {
        bitmap = TBitmap();
    } else {
        const TBmpHeader header = ParseBmpHeader(source);
        bitmap = DecodeBmp(header, source, found);
    }
    if (extent)
        *extent = found;
}

[[noreturn]] void FailToOpen(const std::string& reason)
{
    throw EFOpenError("cannot be opened: " + reason);
}

}  // namespace

void ReadBmp(std::span<const std::uint8_t> bytes, TBitmap& bitmap, TPixelDataExtent* extent)
{
    ReadFrom(TMemorySource(bytes), bitmap, extent);
}

void ReadBmpFile(const std::string& path, TBitmap& bitmap, TPixelDataExtent* extent)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        FailToOpen(std::strerror(errno));
    const TFileDescriptor closer(fd);
    struct stat status {};
    if (fstat(fd, &status) != 0)
        FailToOpen(std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        FailToOpen("it is a folder");
    if (!S_ISREG(status.st_mode))
        FailToOpen("not a regular file");
    // Others may read it too, but not while one of them writes it.
    // Where the file system has no locks, the file is read without one.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        FailToOpen("another program is writing it");
    ReadFrom(TFileSource(fd, static_cast<std::uint64_t>(status.st_size)), bitmap, extent);
}
