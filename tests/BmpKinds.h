/*
 * Puts together a list of small named BMP files in memory, varied by depth, header, row order,
 * compression and missing data. Each entry starts as a PlainBmp, and small helpers may then change
 * the builder, each returning the changed copy so that calls can be nested. Pixel data come from
 * Noise or from handwritten run-length codes. EveryBmpKind builds the bytes last, once the
 * builders are complete.
 */
#pragma once

// One small file of every depth and layout the reader takes: for tests that
// check a way of reading against reading the whole picture.

#include "BmpBuilder.h"
#include "Noise.h"

#include <string>
#include <utility>
#include <vector>

struct BmpKind {
    std::string name;
    std::vector<std::uint8_t> file;
};

// Takes three bytes of noise per entry and leaves the reserved byte 0, so neighbouring indices get
// unrelated colours and not a smooth ramp.
inline std::vector<TRGBQuad> NoisyTable(int n)
{
    const std::vector<std::uint8_t> bytes = Noise(std::size_t(n) * 3, 9);
    std::vector<TRGBQuad> table;
    for (int i = 0; i < n; ++i)
        table.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 0});
    return table;
}

inline std::vector<BmpKind> EveryBmpKind()
{
    auto withTable = [](BmpBuilder b, std::vector<TRGBQuad> table) { b.colourTable = std::move(table); return b; };
    // Compression 3 means bit fields; with the default 40-byte header the masks follow it
    // directly, ahead of any colour table.
    auto withMasks = [](BmpBuilder b, std::vector<std::uint32_t> masks) {
        b.biCompression = 3;
        b.masksAfterHeader = std::move(masks);
        return b;
    };
    auto topDown = [](BmpBuilder b) { b.biHeight = -b.biHeight; return b; };
    auto rle = [](BmpBuilder b, std::uint32_t compression) { b.biCompression = compression; return b; };
    // With biSize 12, Build writes 16-bit sizes and three-byte table entries, and leaves out
    // compression, resolutions and colour counts.
    auto core = [](BmpBuilder b) { b.biSize = 12; return b; };
    auto withFacts = [](BmpBuilder b) {
        b.biXPelsPerMeter = 3780;
        b.biYPelsPerMeter = -2835;
        b.biClrImportant = 7;
        return b;
    };
    // For a 9 x 6 picture: three pixels of index 7, a delta of 2 across and 1 row on to column 5,
    // four literals filling columns 5 to 8, end of row, five pixels of index 9, end of picture.
    // The last three rows are never set.
    const std::vector<std::uint8_t> rle8 = {3, 7, 0, 2, 2, 1, 0, 4, 1, 2, 3, 4, 0, 0, 5, 9, 0, 1};
    // Noise lengths are stored row bytes, padded to a multiple of 4, times rows: 37 pixels of 24
    // bits take 111 bytes, stored as 112. The files cut short hold 13 of 20 rows and a few bytes
    // more.
    const std::pair<const char*, BmpBuilder> kinds[] = {
        {"24-bit", PlainBmp(37, 11, 24, Noise(112 * 11, 1))},
        {"24-bit top-down", topDown(PlainBmp(37, 11, 24, Noise(112 * 11, 2)))},
        {"24-bit with resolutions and colours-important", withFacts(PlainBmp(5, 4, 24, Noise(16 * 4, 16)))},
        {"24-bit core header", core(PlainBmp(6, 3, 24, Noise(20 * 3, 17)))},
        {"32-bit plain", PlainBmp(21, 9, 32, Noise(84 * 9, 3))},
        {"32-bit 10-10-10 fields", withMasks(PlainBmp(21, 9, 32, Noise(84 * 9, 4)), {0x3FF00000, 0x000FFC00, 0x000003FF})},
        {"32-bit all-zero fields", withMasks(PlainBmp(5, 3, 32, Noise(20 * 3, 5)), {0, 0, 0})},
        {"16-bit 5-5-5", PlainBmp(33, 7, 16, Noise(68 * 7, 6))},
        {"16-bit 5-6-5 fields", withMasks(PlainBmp(33, 7, 16, Noise(68 * 7, 7)), {0xF800, 0x07E0, 0x001F})},
        {"16-bit one missing channel", withMasks(PlainBmp(33, 7, 16, Noise(68 * 7, 8)), {0xF800, 0, 0x001F})},
        {"8-bit, short table", withTable(PlainBmp(45, 13, 8, Noise(48 * 13, 9)), NoisyTable(100))},
        {"8-bit top-down, with its facts", withFacts(topDown(withTable(PlainBmp(45, 13, 8, Noise(48 * 13, 18)), NoisyTable(256))))},
        {"8-bit core header", core(withTable(PlainBmp(7, 5, 8, Noise(8 * 5, 19)), NoisyTable(256)))},
        {"4-bit", withTable(PlainBmp(45, 13, 4, Noise(24 * 13, 10)), NoisyTable(16))},
        {"2-bit", withTable(PlainBmp(45, 13, 2, Noise(12 * 13, 11)), NoisyTable(4))},
        {"1-bit", withTable(PlainBmp(45, 13, 1, Noise(8 * 13, 12)), NoisyTable(2))},
        {"8-bit without a table", PlainBmp(10, 4, 8, Noise(40, 13))},
        {"RLE8 with deltas and unset pixels", rle(withTable(PlainBmp(9, 6, 8, rle8), NoisyTable(16)), 1)},
        {"RLE8 top-down", topDown(rle(withTable(PlainBmp(9, 6, 8, rle8), NoisyTable(16)), 1))},
        {"RLE4 cut short", rle(withTable(PlainBmp(9, 6, 4, {5, 0x12, 0, 0, 3, 0x45, 0, 3, 0x67}), NoisyTable(16)), 2)},
        {"24-bit, data cut short", PlainBmp(20, 20, 24, Noise(60 * 13 + 7, 14))},
        {"8-bit top-down, data cut short", topDown(withTable(PlainBmp(20, 20, 8, Noise(20 * 13 + 3, 20)), NoisyTable(256)))},
    };
    std::vector<BmpKind> files;
    for (const auto& [name, builder] : kinds)
        files.push_back({name, builder.Build()});
    return files;
}
