// A stream of BMP pictures on standard input, counted into one sum as
// chromaxis-map --sum - counts it, each picture into counts of its own:
//   StreamCount streamed   rows counted as they arrive, one block kept for every picture
//   StreamCount held       the way before: each picture taken into a fresh block, then counted on two cores
//   StreamCount read       only read() to the stream's end, the floor any reader of it pays
#include "bmp/BmpExtent.h"
#include "formats/CountBmp.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::string way = argc == 2 ? argv[1] : "";
    if (way == "read") {
        std::vector<char> piece(1 << 16);
        unsigned sum = 0;
        for (ssize_t n; (n = read(STDIN_FILENO, piece.data(), piece.size())) > 0;)
            sum += static_cast<unsigned char>(piece[0]);
        return sum == 0xFFFFFFFFu ? 3 : 0;
    }
    if (way != "streamed" && way != "held")
        return 2;
    FileSource stream(STDIN_FILENO, FileSource::Stream{});
    TExactCounts sum(Channel::Blue, Channel::Green);
    THeldBytes kept;
    TReservation keptReservation = MemoryOf(kDefaultBudget).Reserve(0, "");
    int pictures = 0;
    while (!stream.Peek(1).empty()) {
        TExactCounts counts(Channel::Blue, Channel::Green);
        if (way == "streamed") {
            CountBmpStream(stream, kDefaultBudget, counts, kept, keptReservation);
        } else {
            THeldBytes held;
            TReservation reservation = MemoryOf(kDefaultBudget).Reserve(0, "");
            ReadBmpExtent(stream, kDefaultMaxPixels, held, reservation);
            CountBmp(MemorySource(held.Bytes()), kDefaultBudget, counts);
        }
        sum.Merge(counts);
        ++pictures;
    }
    std::printf("%d pictures, %llu pixels\n", pictures, static_cast<unsigned long long>(sum.Pixels()));
    return 0;
}
