// Counts files read back: what --counts writes comes back as it was, and a
// file that is cut, malformed or of other channels is refused, never read
// past its bounds.
#include "analysis/CountsFile.h"

#include "core/ByteSource.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

TExactCounts Some()
{
    TExactCounts counts(0, 1);
    counts.AddCell(0, 0, 1);
    counts.AddCell(255, 3, 70000);
    counts.AddCell(17, 255, std::uint64_t{1} << 40);
    return counts;
}

TExactCounts Read(const Bytes& file)
{
    TExactCounts counts(0, 1);
    MemorySource source(file);
    AddCountsFile(source, counts);
    return counts;
}

void ExpectSame(const TExactCounts& a, const TExactCounts& b)
{
    for (int row = 0; row < 256; ++row)
        for (int column = 0; column < 256; ++column)
            ASSERT_EQ(a.At(column, row), b.At(column, row)) << column << "," << row;
}

Bytes Npy(const TExactCounts& counts)
{
    std::ostringstream out;
    WriteCountsNpy(counts, out);
    return BytesOf(out.str());
}

// The same array under a version 2 header: a 4-byte header length.
Bytes NpyVersion2(const Bytes& version1)
{
    const std::size_t length = version1[8] | std::size_t{version1[9]} << 8;
    Bytes file(version1.begin(), version1.begin() + 6);
    file.insert(file.end(), {2, 0, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), 0, 0});
    file.insert(file.end(), version1.begin() + 10, version1.end());
    return file;
}

TEST(CountsFileTest, WhatIsWrittenReadsBack)
{
    const TExactCounts counts = Some();
    std::ostringstream csv;
    counts.WriteCsv(csv);
    const Bytes npy = Npy(counts);
    for (const Bytes& file : {BytesOf(csv.str()), npy, NpyVersion2(npy)}) {
        EXPECT_NE(CountsFileKindOf(std::span(file).first(std::min(file.size(), kCountsSignatureBytes))),
                  CountsFileKind::None);
        ExpectSame(Read(file), counts);
    }
}

TEST(CountsFileTest, DamagedFilesAreRefused)
{
    const Bytes npy = Npy(Some());
    const Bytes version2 = NpyVersion2(npy);
    Bytes otherShape = npy;
    const std::string header(npy.begin() + 10, npy.end());
    otherShape[10 + header.find("256, 256")] = '1';
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"a NumPy array cut inside its cells", Bytes(npy.begin(), npy.end() - 1)},
        {"a NumPy array cut inside its header length", Bytes(npy.begin(), npy.begin() + 9)},
        {"a version 2 array cut inside its header length", Bytes(version2.begin(), version2.begin() + 10)},
        {"a NumPy array of another shape", otherShape},
        {"an unknown NumPy version", [&] { Bytes b = npy; b[6] = 9; return b; }()},
        {"a CSV line that is not x,y,count", BytesOf("blue,green,count\n1,2\n")},
        {"a CSV cell past the map", BytesOf("blue,green,count\n256,0,1\n")},
        {"a CSV whose last line has no end", BytesOf("blue,green,count\n1,2,3")},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Read(c.file), EDamaged) << c.what;
    EXPECT_THROW(Read(BytesOf("red,green,count\n1,2,3\n")), ENotSupported);
}

}  // namespace
