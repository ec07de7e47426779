// Reads any bytes through the one reader of pictures, whatever format they
// announce, twice: as a file it can read at any offset, and as a stream
// given a few bytes at a time, as standard input may be. Both must count the
// same pixels into the same cells, or both refuse.

#include "FormatFuzzSupport.h"
#include "formats/OpenPicture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Small, so every run stays quick; the paths are those of any size.
constexpr PixelBudget kFuzzBudget{std::uint64_t{1} << 20, 1u << 14};

struct Reading {
    std::optional<TExactCounts> counts;
    PictureInfo read;
};

Reading Count(std::unique_ptr<ByteSource> source)
{
    Reading result;
    try {
        PictureInput input(std::move(source));
        TExactCounts counts(Channel::Blue, Channel::Green);
        result.read = CountPicture(input, kFuzzBudget, counts);
        result.counts = std::move(counts);
    } catch (const Exception&) {
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Reading whole = Count(std::make_unique<MemorySource>(std::span(data, size)));
    const Reading streamed = Count(std::make_unique<TrickleSource>(data, size));
    if (whole.counts.has_value() != streamed.counts.has_value())
        Mismatch(whole.counts ? "read as a file, refused as a stream" : "refused as a file, read as a stream");
    if (!whole.counts)
        return 0;
    if (whole.read.width != streamed.read.width || whole.read.height != streamed.read.height ||
        whole.read.format != streamed.read.format || whole.read.extent.cutShort != streamed.read.extent.cutShort)
        Mismatch("the file and the stream tell different pictures");
    for (int row = 0; row < 256; ++row)
        for (int column = 0; column < 256; ++column)
            if (whole.counts->At(column, row) != streamed.counts->At(column, row))
                Mismatch("the file and the stream count different pixels");
    return 0;
}
