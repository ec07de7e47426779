#pragma once

// Builds binary Netpbm files (P5, P6, P7) by hand: a header, written as the
// usual one from the fields or given whole, then the samples as stored.

#include <cstdint>
#include <string>
#include <vector>

struct PnmPicture {
    char kind = '6';  // '5', '6' or '7'
    int width = 0;
    int height = 0;
    int depth = 3;  // samples a pixel: P5 has 1, P6 3, P7 what it says
    unsigned maxval = 255;
    std::string tupleType;  // P7 only; "" writes no TUPLTYPE line
    std::string header;     // when not "", the whole header as it stands
    std::vector<std::uint16_t> samples;  // depth a pixel, row by row from the top
};

inline std::string UsualPnmHeader(const PnmPicture& p)
{
    if (p.kind != '7')
        return std::string("P") + p.kind + "\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n" +
               std::to_string(p.maxval) + "\n";
    std::string header = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) + "\nDEPTH " +
                         std::to_string(p.depth) + "\nMAXVAL " + std::to_string(p.maxval) + "\n";
    if (!p.tupleType.empty())
        header += "TUPLTYPE " + p.tupleType + "\n";
    return header + "ENDHDR\n";
}

// One byte a sample below 256, two (most significant first) from 256.
inline std::vector<std::uint8_t> BuildPnm(const PnmPicture& p)
{
    const std::string header = p.header.empty() ? UsualPnmHeader(p) : p.header;
    std::vector<std::uint8_t> file(header.begin(), header.end());
    for (const std::uint16_t v : p.samples) {
        if (p.maxval > 255)
            file.push_back(static_cast<std::uint8_t>(v >> 8));
        file.push_back(static_cast<std::uint8_t>(v));
    }
    return file;
}
