#include "WriteBmp.h"

#include "FileDescriptor.h"

#include "ConvertTo24Bit.h"
#include "core/Exception.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

[[noreturn]] void ThrowOutOfResources()
{
    throw EOutOfResources(kOutOfResourcesMessage);
}

// The four parts of the file, each written with one write.
struct TBmpParts {
    TBitmap picture;  // the 24-bit raster the pixel data come from
    std::vector<std::uint8_t> fileHeader;
    std::vector<std::uint8_t> infoHeader;
    std::vector<std::uint8_t> colourTable;
    std::vector<std::uint8_t> flippedRows;  // only for a top-down raster in the core layout
    const std::uint8_t* pixels = nullptr;
    std::size_t pixelSize = 0;
};

// Lays out a raster that is not empty.
TBmpParts LayOut(const TBitmap& bitmap)
{
    TBmpParts parts;
    parts.picture = bitmap;  // shares the pixels; converting makes a new raster
    ConvertTo24Bit(parts.picture);
    const TBitmap& picture = parts.picture;
    const std::uint32_t width = static_cast<std::uint32_t>(picture.Width());
    const std::uint32_t height = static_cast<std::uint32_t>(picture.Height());
    const std::uint64_t imageSize = picture.ImageSize();

    // The core header holds 16-bit sizes; a raster beyond them keeps its
    // pixels in the info-header layout rather than lose them.
    const bool core = picture.CoreHeader() && width <= 0xFFFF && height <= 0xFFFF;
    const std::uint32_t entries = core ? 0 : static_cast<std::uint32_t>(picture.Palette().size());
    const std::uint64_t offBits = kFileHeaderSize + (core ? kCoreHeaderSize : kInfoHeaderSize) + 4 * entries;
    // Every size must fit the format's 32-bit fields.
    if (offBits + imageSize > std::numeric_limits<std::uint32_t>::max())
        ThrowOutOfResources();
    const std::uint32_t fileSize = static_cast<std::uint32_t>(offBits + imageSize);

    try {
        Put16(parts.fileHeader, 0x4D42);  // "BM"
        Put32(parts.fileHeader, fileSize);
        Put32(parts.fileHeader, 0);  // the two reserved words
        Put32(parts.fileHeader, static_cast<std::uint32_t>(offBits));

        if (core) {
            Put32(parts.infoHeader, kCoreHeaderSize);
            Put16(parts.infoHeader, width);
            Put16(parts.infoHeader, height);
            Put16(parts.infoHeader, 1);
            Put16(parts.infoHeader, 24);
        } else {
            const bool topDown = picture.RowOrder() == TRowOrder::TopDown;
            Put32(parts.infoHeader, kInfoHeaderSize);
            Put32(parts.infoHeader, width);
            Put32(parts.infoHeader, topDown ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)) : height);
            Put16(parts.infoHeader, 1);
            Put16(parts.infoHeader, 24);
            Put32(parts.infoHeader, 0);  // no compression
            Put32(parts.infoHeader, static_cast<std::uint32_t>(imageSize));
            Put32(parts.infoHeader, static_cast<std::uint32_t>(picture.XPelsPerMeter()));
            Put32(parts.infoHeader, static_cast<std::uint32_t>(picture.YPelsPerMeter()));
            Put32(parts.infoHeader, entries);
            Put32(parts.infoHeader, picture.ClrImportant());
            for (std::uint32_t i = 0; i < entries; ++i) {
                const TRGBQuad& e = picture.Palette()[i];
                parts.colourTable.insert(parts.colourTable.end(), {e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved});
            }
        }

        parts.pixels = picture.Bits();
        parts.pixelSize = static_cast<std::size_t>(imageSize);
        if (core && picture.RowOrder() == TRowOrder::TopDown) {
            // The core layout has no top-down form: its rows go bottom first.
            const std::size_t rowSize = picture.RowSize();
            parts.flippedRows.resize(parts.pixelSize);
            for (std::uint32_t r = 0; r < height; ++r)
                std::memcpy(parts.flippedRows.data() + (height - 1 - r) * rowSize, picture.ScanLine(static_cast<int>(r)), rowSize);
            parts.pixels = parts.flippedRows.data();
        }
    } catch (const std::bad_alloc&) {
        ThrowOutOfResources();
    }
    return parts;
}

[[noreturn]] void ThrowCreateError(const std::string& path)
{
    std::string message = kFileCreateErrorFormat;
    message.replace(message.find("%s"), 2, path);
    throw EFCreateError(message);
}

// One part of the file. The kernel may take a large block in several
// pieces; only a write that takes nothing at all has failed.
void WritePart(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EWriteError(kWriteErrorMessage);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WritePart(int fd, const std::vector<std::uint8_t>& part)
{
    WritePart(fd, part.data(), part.size());
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> bytes;
    if (bitmap.Empty())
        return bytes;
    const TBmpParts parts = LayOut(bitmap);
    try {
        bytes.reserve(parts.fileHeader.size() + parts.infoHeader.size() + parts.colourTable.size() + parts.pixelSize);
    } catch (const std::bad_alloc&) {
        ThrowOutOfResources();
    }
    bytes.insert(bytes.end(), parts.fileHeader.begin(), parts.fileHeader.end());
    bytes.insert(bytes.end(), parts.infoHeader.begin(), parts.infoHeader.end());
    bytes.insert(bytes.end(), parts.colourTable.begin(), parts.colourTable.end());
    bytes.insert(bytes.end(), parts.pixels, parts.pixels + parts.pixelSize);
    return bytes;
}

void WriteBmpFile(const TBitmap& bitmap, const std::string& path)
{
    // Not cut on opening: a file that another program holds keeps its content.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        ThrowCreateError(path);
    const TFileDescriptor closer(fd);
    // Exclusive while it is written: our reader refuses a file locked so.
    // Where the file system has no locks, the file is written without one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        ThrowCreateError(path);
    struct stat status {};
    if (fstat(fd, &status) != 0)
        ThrowCreateError(path);
    // Devices such as /dev/null have no length to cut.
    if (S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0)
        ThrowCreateError(path);

    if (bitmap.Empty())
        return;
    const TBmpParts parts = LayOut(bitmap);
    WritePart(fd, parts.fileHeader);
    WritePart(fd, parts.infoHeader);
    if (!parts.colourTable.empty())
        WritePart(fd, parts.colourTable);
    WritePart(fd, parts.pixels, parts.pixelSize);
}
