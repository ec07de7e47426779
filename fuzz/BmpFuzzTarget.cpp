// Reads any bytes as a BMP file, from memory and from a file, which must
// agree; what reads is converted, encoded again and read back, and must come
// back the same. Reading straight into 24 bits and writing the file a few
// rows at a time must give what reading whole, converting and encoding give.

#include "core/ByteSource.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"
#include "bmp/WriteBmpRowsAs24Bit.h"
#include "core/Exception.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bigger pictures take the same paths and only cost memory and time here.
constexpr std::uint64_t kMaxConvertedPixels = std::uint64_t{1} << 18;
// ReadBmp's own limit, with rows of any width.
constexpr PixelBudget kReadBudget{kDefaultMaxPixels, ~std::uint32_t{0}};

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Pixels of bigger pictures are not compared: even reading untouched memory
// costs resident pages, and a few bytes can claim a gigabyte of them.
bool Small(const TBitmap& bitmap)
{
    return static_cast<std::uint64_t>(bitmap.Width()) * static_cast<std::uint64_t>(bitmap.Height()) <= kMaxConvertedPixels;
}

bool SameRaster(const TBitmap& a, const TBitmap& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height() && a.PixelFormat() == b.PixelFormat() &&
           a.RowOrder() == b.RowOrder() && a.CoreHeader() == b.CoreHeader() && a.XPelsPerMeter() == b.XPelsPerMeter() &&
           a.YPelsPerMeter() == b.YPelsPerMeter() && a.ClrImportant() == b.ClrImportant() && a.Palette() == b.Palette() &&
           a.ColorMasks() == b.ColorMasks() && a.ImageSize() == b.ImageSize() &&
           (a.ImageSize() == 0 || !Small(a) || std::memcmp(a.Bits(), b.Bits(), a.ImageSize()) == 0);
}

// The same bytes through the file entry, from a file that lives in memory.
void CheckFileEntryAgrees(const std::uint8_t* data, std::size_t size, const TBitmap* fromMemory)
{
    const int fd = memfd_create("bmp-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        TBitmap fromFile;
        bool read = true;
        try {
            ReadBmpFile("/proc/self/fd/" + std::to_string(fd), fromFile);
        } catch (const Exception&) {
            read = false;
        }
        if (read != (fromMemory != nullptr) || (read && !SameRaster(fromFile, *fromMemory)))
            Mismatch("the file entry and the bytes entry disagree");
    }
    close(fd);
}

// Reading straight into 24 bits refuses what the reader refuses, and
// otherwise gives the converted picture.
void CheckStraight24BitAgrees(const std::uint8_t* data, std::size_t size, const TBitmap* converted)
{
    TBitmap straight;
    try {
        PictureInfo info;
        straight = ReadBmpAs24Bit(MemorySource({data, size}), kReadBudget, info);
    } catch (const Exception&) {
        if (converted != nullptr)
            Mismatch("reading straight into 24 bits refused what the reader took");
        return;
    }
    if (converted == nullptr)
        Mismatch("reading straight into 24 bits took what the reader refused");
    if (!SameRaster(straight, *converted))
        Mismatch("reading straight into 24 bits gave another picture");
}

// The file written a few rows at a time holds the encoded bytes.
void CheckRowWriterAgrees(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& encoded)
{
    const int fd = memfd_create("bmp-fuzz-out", MFD_CLOEXEC);
    if (fd < 0)
        return;
    const MemorySource source({data, size});
    WriteBmpRowsAs24Bit(source, kReadBudget, fd);
    std::vector<std::uint8_t> written(encoded.size() + 1);
    const ssize_t got = pread(fd, written.data(), written.size(), 0);
    close(fd);
    if (got != static_cast<ssize_t>(encoded.size()) || std::memcmp(written.data(), encoded.data(), encoded.size()) != 0)
        Mismatch("the file written a few rows at a time differs from the encoded picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TBitmap bitmap;
    try {
        ReadBmp({data, size}, bitmap);
    } catch (const Exception&) {
        CheckFileEntryAgrees(data, size, nullptr);
        CheckStraight24BitAgrees(data, size, nullptr);
        return 0;  // refusing bytes is fine; crashing or reading outside them is not
    }
    CheckFileEntryAgrees(data, size, &bitmap);
    if (!Small(bitmap))
        return 0;

    TBitmap picture = bitmap;
    ConvertTo24Bit(picture);
    if (picture.PixelFormat() != TPixelFormat::pf24bit || picture.Width() != bitmap.Width() ||
        picture.Height() != bitmap.Height())
        Mismatch("conversion changed the size");

    CheckStraight24BitAgrees(data, size, &picture);

    const std::vector<std::uint8_t> encoded = EncodeBmp(picture);
    if (!picture.Empty())
        CheckRowWriterAgrees(data, size, encoded);
    TBitmap back;
    try {
        ReadBmp(encoded, back);
    } catch (const Exception& e) {
        std::fprintf(stderr, "our own file does not read: %s\n", e.what());
        std::abort();
    }
    if (back.Width() != picture.Width() || back.Height() != picture.Height())
        Mismatch("round trip changed the size");
    if (picture.Empty())
        return 0;
    if (back.PixelFormat() != TPixelFormat::pf24bit || back.CoreHeader() != picture.CoreHeader() ||
        back.XPelsPerMeter() != picture.XPelsPerMeter() || back.YPelsPerMeter() != picture.YPelsPerMeter() ||
        back.ClrImportant() != picture.ClrImportant())
        Mismatch("round trip changed the facts");
    for (int r = 0; r < picture.Height(); ++r)
        if (std::memcmp(back.ScanLine(r), picture.ScanLine(r), picture.RowSize()) != 0)
            Mismatch("round trip changed the pixels");
    return 0;
}
