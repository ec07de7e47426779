// Reads any bytes as a JPEG file with the batch tool's budget. What reads
// must read the same a few bytes at a time.

#include "FormatFuzzSupport.h"
#include "core/Exception.h"
#include "formats/ReadJpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink sink;
    try {
        MemorySource source({data, size});
        ReadJpeg(source, kMapToolBudget, sink);
    } catch (const Exception&) {
        return 0;  // refusing bytes is fine; crashing or reading outside them is not
    }
    if (sink.rows * std::uint64_t(sink.width) != sink.pixels)
        Mismatch("rows missing after a successful read");
    if (sink.pixels > kRereadPixels)
        return 0;

    CheckingSink again;
    try {
        TrickleSource trickle(data, size);
        ReadJpeg(trickle, kMapToolBudget, again);
    } catch (const Exception& e) {
        std::fprintf(stderr, "read once, refused in small pieces: %s\n", e.what());
        std::abort();
    }
    if (again.sum != sink.sum || again.rows != sink.rows)
        Mismatch("reading in small pieces changed the pixels");
    return 0;
}
