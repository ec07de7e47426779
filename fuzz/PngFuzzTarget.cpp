// Reads any bytes as a PNG file with the batch tool's budget. What reads must
// read the same a few bytes at a time; small pictures are written as PNG
// again and must read back the same.

#include "FormatFuzzSupport.h"
#include "core/Exception.h"
#include "formats/BitmapSink.h"
#include "formats/ReadPng.h"
#include "formats/WritePng.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink sink;
    try {
        MemorySource source({data, size});
        ReadPng(source, kMapToolBudget, sink);
    } catch (const Exception&) {
        return 0;  // refusing bytes is fine; crashing or reading outside them is not
    }
    if (sink.rows * std::uint64_t(sink.width) != sink.pixels)
        Mismatch("rows missing after a successful read");
    if (sink.pixels > kRereadPixels)
        return 0;

    CheckingSink again;
    BitmapSink picture;
    try {
        TrickleSource trickle(data, size);
        ReadPng(trickle, kMapToolBudget, again);
        MemorySource source({data, size});
        ReadPng(source, kMapToolBudget, picture);
    } catch (const Exception& e) {
        std::fprintf(stderr, "read once, refused later: %s\n", e.what());
        std::abort();
    }
    if (again.sum != sink.sum || again.rows != sink.rows)
        Mismatch("reading in small pieces changed the pixels");

    CheckingSink back;
    try {
        const std::vector<std::uint8_t> encoded = EncodePng(picture.Bitmap());
        MemorySource source(encoded);
        ReadPng(source, kMapToolBudget, back);
    } catch (const Exception& e) {
        std::fprintf(stderr, "our own PNG does not read: %s\n", e.what());
        std::abort();
    }
    if (back.sum != sink.sum || back.rows != sink.rows)
        Mismatch("round trip changed the pixels");
    return 0;
}
