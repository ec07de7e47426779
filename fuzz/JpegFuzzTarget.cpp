// Reads any bytes as a JPEG file with the batch tool's budget. What reads
// must read the same a few bytes at a time.

#include "FormatFuzzSupport.h"
#include "formats/ReadJpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink sink;
    ReadTwice(data, size, [](ByteSource& source, RowSink& rows) { ReadJpeg(source, kDefaultBudget, rows); }, sink);
    return 0;
}
