// Prints this process's peak resident memory in KiB: after reading the BMP
// file named as its argument, or with no argument, for the bare process.

#include "bmp/ReadBmp.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv)
{
    TBitmap bitmap;
    if (argc > 1)
        ReadBmpFile(argv[1], bitmap);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %zu\n", usage.ru_maxrss, bitmap.ImageSize());
    return 0;
}
