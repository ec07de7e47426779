// A stand-in for the batch tool's map mode on the streamed count: counts a
// BMP file and writes its map. Usage: StreamCount [-tN] [-cBYTES] INPUT OUTPUT.bmp
#include "bmp/WriteBmp.h"
#include "bmpcount/CountBmp.h"
#include "core/Exception.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    TCountOptions options;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        const std::string option = argv[arg];
        if (option.starts_with("-t"))
            options.threads = std::atoi(option.c_str() + 2);
        else if (option.starts_with("-c"))
            options.chunkBytes = static_cast<std::size_t>(std::atoll(option.c_str() + 2));
    }
    if (argc - arg != 2)
        return 2;
    try {
        const TBmpCount count = CountBmpFile(argv[arg], 0, 1, kBmpMaxPixels, options);
        TBitmap map;
        map.Create(TPixelFormat::pf24bit, kExactCountsSide, kExactCountsSide);
        count.counts.FillMap(map, 2);
        WriteBmpFile(map, argv[arg + 1]);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
