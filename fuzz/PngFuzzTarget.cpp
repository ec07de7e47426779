// Reads any bytes as a PNG file with the batch tool's budget, with and
// without alpha. What reads must read the same a few bytes at a time; small
// pictures are written as PNG again and must read back the same.

#include "FormatFuzzSupport.h"
#include "formats/BitmapSink.h"
#include "formats/ReadPng.h"
#include "formats/WritePng.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto readPng = [](ByteSource& source, RowSink& rows) { ReadPng(source, kDefaultBudget, rows); };
    // Asking for alpha reads a tRNS chunk too, which may be refused as
    // damaged; a picture that reads either way has the same colours.
    CheckingSink withAlpha(true);
    bool readWithAlpha = true;
    try {
        MemorySource source({data, size});
        readPng(source, withAlpha);
    } catch (const Exception&) {
        readWithAlpha = false;
    }
    CheckingSink sink;
    if (!ReadTwice(data, size, readPng, sink))
        return 0;
    if (readWithAlpha && (withAlpha.sum != sink.sum || withAlpha.rows != sink.rows))
        Mismatch("asking for alpha changed the pixels");

    CheckingSink back;
    try {
        BitmapSink picture;
        MemorySource whole({data, size});
        readPng(whole, picture);
        const std::vector<std::uint8_t> encoded = EncodePng(picture.Bitmap());
        MemorySource source(encoded);
        readPng(source, back);
    } catch (const Exception& e) {
        std::fprintf(stderr, "our own PNG does not read back: %s\n", e.what());
        std::abort();
    }
    if (back.sum != sink.sum || back.rows != sink.rows)
        Mismatch("round trip changed the pixels");
    return 0;
}
