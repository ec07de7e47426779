// Reads any bytes as a TIFF file with the batch tool's budget, from memory
// and again held from a stream through the one way in: both must give the
// same rows.

#include "FormatFuzzSupport.h"
#include "formats/OpenPicture.h"
#include "formats/ReadTiff.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink sink;
    try {
        MemorySource source({data, size});
        ReadTiff(source, kDefaultBudget, sink);
    } catch (const Exception&) {
        return 0;  // refusing bytes is fine; crashing or reading outside them is not
    }
    if (sink.rows * std::uint64_t(sink.width) != sink.pixels)
        Mismatch("rows missing after a successful read");
    if (sink.pixels > kRereadPixels)
        return 0;

    CheckingSink again;
    try {
        PictureInput input(std::make_unique<TrickleSource>(data, size));
        if (input.Format() != PictureFormat::Tiff)
            return 0;
        ReadPictureRows(input, kDefaultBudget, again);
    } catch (const Exception& e) {
        std::fprintf(stderr, "read from memory, refused from a stream: %s\n", e.what());
        std::abort();
    }
    if (again.sum != sink.sum || again.rows != sink.rows)
        Mismatch("reading from a stream changed the pixels");
    return 0;
}
