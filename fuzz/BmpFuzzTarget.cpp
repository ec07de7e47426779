// Reads any bytes as a BMP file; what reads is converted, encoded again and
// read back, and must come back the same.

#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bigger pictures take the same paths and only cost memory and time here.
constexpr std::uint64_t kMaxConvertedPixels = std::uint64_t{1} << 18;

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "round trip changed the picture: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TBitmap bitmap;
    try {
        ReadBmp({data, size}, bitmap);
    } catch (const Exception&) {
        return 0;  // refusing bytes is fine; crashing or reading outside them is not
    }
    if (static_cast<std::uint64_t>(bitmap.Width()) * static_cast<std::uint64_t>(bitmap.Height()) > kMaxConvertedPixels)
        return 0;

    TBitmap picture = bitmap;
    ConvertTo24Bit(picture);
    if (picture.PixelFormat() != TPixelFormat::pf24bit || picture.Width() != bitmap.Width() ||
        picture.Height() != bitmap.Height())
        Mismatch("conversion");

    const std::vector<std::uint8_t> encoded = EncodeBmp(picture);
    TBitmap back;
    try {
        ReadBmp(encoded, back);
    } catch (const Exception& e) {
        std::fprintf(stderr, "our own file does not read: %s\n", e.what());
        std::abort();
    }
    if (back.Width() != picture.Width() || back.Height() != picture.Height())
        Mismatch("size");
    if (picture.Empty())
        return 0;
    if (back.PixelFormat() != TPixelFormat::pf24bit || back.CoreHeader() != picture.CoreHeader() ||
        back.XPelsPerMeter() != picture.XPelsPerMeter() || back.YPelsPerMeter() != picture.YPelsPerMeter() ||
        back.ClrImportant() != picture.ClrImportant())
        Mismatch("facts");
    for (int r = 0; r < picture.Height(); ++r)
        if (std::memcmp(back.ScanLine(r), picture.ScanLine(r), picture.RowSize()) != 0)
            Mismatch("pixels");
    return 0;
}
