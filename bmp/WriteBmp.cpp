#include "WriteBmp.h"

#include "FileDescriptor.h"

#include "ConvertTo24Bit.h"

#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;

// The four parts of the file. The pixel data are looked up when asked for,
// never kept as a pointer, so the parts can be moved freely.
struct TBmpParts {
    TBitmap picture;  // the 24-bit raster the pixel data come from
    TBmpHeaders headers;
    std::vector<std::uint8_t> flippedRows;  // only for a top-down raster in the core layout

    std::span<const std::uint8_t> Pixels() const
    {
        if (!flippedRows.empty())
            return flippedRows;
        return {picture.Bits(), picture.ImageSize()};
    }
};

}  // namespace

TBmpHeaders BmpHeaders(const TBmpFacts& facts)
{
    const std::uint32_t width = static_cast<std::uint32_t>(facts.width);
    const std::uint32_t height = static_cast<std::uint32_t>(facts.height);
    const std::uint64_t imageSize = std::uint64_t(TBitmap::RowSizeFor(TPixelFormat::pf24bit, facts.width)) * height;

    // The core header holds 16-bit sizes; a raster beyond them keeps its
    // pixels in the info-header layout rather than lose them.
    const bool core = facts.core && width <= 0xFFFF && height <= 0xFFFF;
    const std::uint32_t entries = core ? 0 : static_cast<std::uint32_t>(facts.palette.size());
    const std::uint64_t offBits = kFileHeaderSize + (core ? kCoreHeaderSize : kInfoHeaderSize) + 4 * entries;
    // Every size must fit the format's 32-bit fields.
    if (offBits + imageSize > std::numeric_limits<std::uint32_t>::max())
        ThrowOutOfResources();
    const std::uint32_t fileSize = static_cast<std::uint32_t>(offBits + imageSize);

    TBmpHeaders headers;
    // The core layout has no top-down form: its rows go bottom first.
    headers.topDown = facts.topDown && !core;
    headers.pixelsAt = offBits;
    TranslateBadAlloc([&] {
        headers.fileHeader.reserve(kFileHeaderSize);
        headers.infoHeader.reserve(kInfoHeaderSize);
        AppendLE16(headers.fileHeader, 0x4D42);  // "BM"
        AppendLE32(headers.fileHeader, fileSize);
        AppendLE32(headers.fileHeader, 0);  // the two reserved words
        AppendLE32(headers.fileHeader, static_cast<std::uint32_t>(offBits));

        if (core) {
            AppendLE32(headers.infoHeader, kCoreHeaderSize);
            AppendLE16(headers.infoHeader, static_cast<std::uint16_t>(width));
            AppendLE16(headers.infoHeader, static_cast<std::uint16_t>(height));
            AppendLE16(headers.infoHeader, 1);
            AppendLE16(headers.infoHeader, 24);
            return;
        }
        AppendLE32(headers.infoHeader, kInfoHeaderSize);
        AppendLE32(headers.infoHeader, width);
        AppendLE32(headers.infoHeader, facts.topDown ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)) : height);
        AppendLE16(headers.infoHeader, 1);
        AppendLE16(headers.infoHeader, 24);
        AppendLE32(headers.infoHeader, 0);  // no compression
        AppendLE32(headers.infoHeader, static_cast<std::uint32_t>(imageSize));
        AppendLE32(headers.infoHeader, static_cast<std::uint32_t>(facts.xPelsPerMeter));
        AppendLE32(headers.infoHeader, static_cast<std::uint32_t>(facts.yPelsPerMeter));
        AppendLE32(headers.infoHeader, entries);
        AppendLE32(headers.infoHeader, facts.clrImportant);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const TRGBQuad& e = facts.palette[i];
            headers.colourTable.insert(headers.colourTable.end(), {e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved});
        }
    });
    return headers;
}

namespace {

// Lays out a raster that is not empty.
TBmpParts LayOut(const TBitmap& bitmap)
{
    TBmpParts parts;
    parts.picture = bitmap;  // shares the pixels; converting makes a new raster
    ConvertTo24Bit(parts.picture);
    const TBitmap& picture = parts.picture;
    parts.headers = BmpHeaders({picture.Width(), picture.Height(), picture.RowOrder() == TRowOrder::TopDown,
                                picture.CoreHeader(), picture.XPelsPerMeter(), picture.YPelsPerMeter(),
                                picture.ClrImportant(), picture.Palette()});
    if (picture.RowOrder() == TRowOrder::TopDown && !parts.headers.topDown) {
        const std::size_t rowSize = picture.RowSize();
        const int height = picture.Height();
        TranslateBadAlloc([&] { parts.flippedRows.resize(picture.ImageSize()); });
        for (int r = 0; r < height; ++r)
            std::memcpy(parts.flippedRows.data() + std::size_t(height - 1 - r) * rowSize, picture.ScanLine(r), rowSize);
    }
    return parts;
}

[[noreturn]] void ThrowCreateError(const std::string& path, int systemError)
{
    std::string message = kFileCreateErrorFormat;
    message.replace(message.find("%s"), 2, path);
    throw EBmpFCreateError(message, systemError);
}

[[noreturn]] void ThrowWriteError(int systemError)
{
    throw EBmpWriteError(kWriteErrorMessage, systemError);
}

// Holds SIGPIPE back from this thread while it writes, so a reader that went
// away shows as EPIPE, and takes back the one the write raised: a window
// program must not die of a pipe it saved into.
class TSigPipeHeld {
public:
    TSigPipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~TSigPipeHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TSigPipeHeld(const TSigPipeHeld&) = delete;
    TSigPipeHeld& operator=(const TSigPipeHeld&) = delete;

    // After EPIPE: a caller that held SIGPIPE back itself keeps it pending.
    void TakeBackRaised()
    {
        if (sigismember(&previous_, SIGPIPE))
            return;
        const timespec now{};
        while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t pipe_;
    sigset_t previous_;
};

}  // namespace

void WriteAll(int fd, std::initializer_list<std::span<const std::uint8_t>> parts)
{
    std::vector<iovec> pending;
    for (const std::span<const std::uint8_t> part : parts)
        if (!part.empty())
            pending.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
    TSigPipeHeld held;
    std::size_t first = 0;
    while (first < pending.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        const ssize_t n = writev(fd, pending.data() + first, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            if (error == EPIPE)
                held.TakeBackRaised();
            ThrowWriteError(error);
        }
        if (n == 0)
            ThrowWriteError(0);
        // The kernel may take a large write in pieces: go on after what it took.
        std::size_t taken = static_cast<std::size_t>(n);
        while (taken > 0 && taken >= pending[first].iov_len)
            taken -= pending[first++].iov_len;
        if (taken > 0) {
            pending[first].iov_base = static_cast<std::uint8_t*>(pending[first].iov_base) + taken;
            pending[first].iov_len -= taken;
        }
    }
}

void WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowWriteError(errno);
        if (n == 0)
            ThrowWriteError(0);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> bytes;
    if (bitmap.Empty())
        return bytes;
    const TBmpParts parts = LayOut(bitmap);
    const std::span<const std::uint8_t> pixels = parts.Pixels();
    TranslateBadAlloc([&] {
        bytes.reserve(parts.headers.fileHeader.size() + parts.headers.infoHeader.size() + parts.headers.colourTable.size() + pixels.size());
    });
    for (const std::span<const std::uint8_t> part :
         {std::span<const std::uint8_t>(parts.headers.fileHeader), std::span<const std::uint8_t>(parts.headers.infoHeader),
          std::span<const std::uint8_t>(parts.headers.colourTable), pixels})
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

void WriteBmp(const TBitmap& bitmap, int fd)
{
    if (bitmap.Empty())
        return;
    const TBmpParts parts = LayOut(bitmap);
    WriteAll(fd, {parts.headers.fileHeader, parts.headers.infoHeader, parts.headers.colourTable, parts.Pixels()});
}

int OpenBmpTarget(const std::string& path)
{
    // Write-only, since a file the user may write but not read is fine to
    // save into; not cut on opening, so a file that another program holds
    // keeps its content; non-blocking, so a FIFO without a reader fails at
    // once (ENXIO) instead of waiting for one.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        ThrowCreateError(path, errno);
    TFileDescriptor closer(fd);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowCreateError(path, errno);
    struct stat status {};
    if (fstat(fd, &status) != 0)
        ThrowCreateError(path, errno);
    // Devices such as /dev/null and FIFOs are no files our reader opens, and
    // one lock on them would hold off every other program writing them.
    if (!S_ISREG(status.st_mode))
        return closer.Release();
    // Exclusive while it is written: our reader refuses a file locked so.
    // Where the file system has no locks, the file is written without one.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        ThrowCreateError(path, EWOULDBLOCK);
    if (ftruncate(fd, 0) != 0)
        ThrowCreateError(path, errno);
    return closer.Release();
}

void WriteBmpFile(const TBitmap& bitmap, const std::string& path)
{
    TFileDescriptor file(OpenBmpTarget(path));
    WriteBmp(bitmap, file.Get());
    if (const int error = file.Close(); error != 0)
        ThrowWriteError(error);
}
