// Reads any bytes as a WebP file. What reads must read the same a few bytes
// at a time, and must have taken no byte past its RIFF extent.

#include "FormatFuzzSupport.h"
#include "formats/ReadWebp.h"

namespace {

// An animation holds two canvases of 4 bytes a pixel; at 2^24 pixels they
// stay well inside libFuzzer's memory limit. The paths are those of any size.
constexpr PixelBudget kFuzzBudget{std::uint64_t{1} << 24, 1u << 16};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A read that succeeds had the RIFF header, whose size (with a pad byte) is the most it may take.
    std::uint64_t extent = 9;
    for (std::size_t i = 4; i < 8 && i < size; ++i)
        extent += std::uint64_t{data[i]} << (8 * (i - 4));
    const auto readWebp = [extent](ByteSource& source, RowSink& rows) {
        ReadWebp(source, kFuzzBudget, rows);
        if (source.Consumed() > extent)
            Mismatch("read past the RIFF extent");
    };
    CheckingSink sink;
    ReadTwice(data, size, readWebp, sink);
    return 0;
}
