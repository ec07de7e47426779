// Counts files read back: what --counts writes comes back as it was, and a
// file that is cut, malformed or of other channels is refused, never read
// past its bounds, and never adds up past 64 bits.
#include "analysis/CheckedSum.h"
#include "analysis/CountsFile.h"

#include "core/ByteSource.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text)
{
    // The braces choose the iterator-range constructor. Zero bytes inside the string are kept,
    // which the binary arrays need.
    return {text.begin(), text.end()};
}

// Three cells that touch the map's edges, with counts that need more than 16 bits (70000) and more
// than 32 (2^40), so a count narrowed on the way out or in shows up. The cells are not symmetric
// about the diagonal, so swapped axes show up too.
TExactCounts Some()
{
    TExactCounts counts(Channel::Blue, Channel::Green);
    counts.AddCell(0, 0, 1);
    counts.AddCell(255, 3, 70000);
    counts.AddCell(17, 255, std::uint64_t{1} << 40);
    return counts;
}

// Adds the file to an empty map of `planes`. The CSVs headed blue,green are read with the default
// planes, so those tests rely on the default being blue across and green down.
TExactCounts Read(const Bytes& file, const MapPlanes& planes = {})
{
    TExactCounts counts(planes);
    MemorySource source(file);
    AddCountsFile(source, counts);
    return counts;
}

std::string Csv(const TExactCounts& counts)
{
    std::ostringstream csv;
    counts.WriteCsv(csv);
    return csv.str();
}

void ExpectSame(const TExactCounts& a, const TExactCounts& b)
{
    // ASSERT_EQ leaves only this function at the first differing cell, sparing up to 65,536
    // messages; the calling test is marked failed but runs on.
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

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// A map's 65,536 counts, [y * 256 + x].
using Cells = std::vector<std::uint64_t>;

// At takes the column first, while the index puts the row first: column 255 of row 3 goes to 3 *
// 256 + 255 = 1023.
Cells NpyCellsOf(const TExactCounts& counts)
{
    Cells cells(65536);
    for (int row = 0; row < 256; ++row)
        for (int column = 0; column < 256; ++column)
            cells[std::size_t(row) * 256 + std::size_t(column)] = counts.At(column, row);
    return cells;
}

// A version 1 array of `cells` (little-endian uint64, [y][x] in C order, or
// column by column when `fortran`) under the dictionary `header`, padded as
// NumPy pads it, with `cut` of its bytes left off the end.
Bytes NpyOf(const std::string& header, const Cells& cells, bool fortran = false, std::size_t cut = 0)
{
    std::string text = header;
    // The 10 bytes before the text, the text, the spaces and the newline together must fill a
    // multiple of 64. kHeader has 63 characters, so 10 + 63 + 1 = 74 rounds up to 128 and 54
    // spaces are added.
    text.append((10 + text.size() + 1 + 63) / 64 * 64 - 10 - text.size() - 1, ' ');
    text += '\n';
    // The header length is stored low byte first in two bytes, so the padded text must stay below
    // 65,536 bytes.
    Bytes file = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<std::uint8_t>(text.size() & 0xFF),
                  static_cast<std::uint8_t>(text.size() >> 8)};
    file.insert(file.end(), text.begin(), text.end());
    for (int outer = 0; outer < 256; ++outer)
        for (int inner = 0; inner < 256; ++inner) {
            // In Fortran order the outer loop walks columns, so cell [y][x] is written at position
            // x * 256 + y: column 255 of row 3 lands at 65283 instead of 1023.
            const std::uint64_t n = cells[fortran ? std::size_t(inner) * 256 + std::size_t(outer) : std::size_t(outer) * 256 + std::size_t(inner)];
            // Shifting out the low byte first gives little-endian cells whatever the byte order of
            // the machine running the test.
            for (int b = 0; b < 8; ++b)
                file.push_back(static_cast<std::uint8_t>(n >> (8 * b)));
        }
    // `cut` must not exceed the file's size, or the subtraction wraps. In C order a cut of 256 * 8
    // bytes takes off exactly the last row.
    file.resize(file.size() - cut);
    return file;
}

const std::string kHeader = "{'descr': '<u8', 'fortran_order': False, 'shape': (256, 256), }";

// A ByteSource that counts how often it is asked for bytes.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(const Bytes& bytes) : bytes_(bytes) {}
    int reads = 0;

protected:
    // Hands out as much as the buffer holds, less at the end, and 0 once the bytes are used up.
    // Each call counts as a read, including one that returns 0.
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override
    {
        ++reads;
        // at_ never passes the size, so the subtraction cannot wrap.
        const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
        at_ += n;
        return n;
    }

private:
    // Only a reference is kept, so the bytes must outlive the source.
    const Bytes& bytes_;
    std::size_t at_ = 0;
};

// Every cell lit, with counts of 1 to 15 digits, so the CSV's lines cross
// the reader's pieces at every place in a line.
TExactCounts Full()
{
    TExactCounts counts(Channel::Blue, Channel::Green);
    std::uint64_t n = 1;
    for (int row = 0; row < 256; ++row)
        for (int column = 0; column < 256; ++column) {
            // The remainder plus 1 lies between 1 and 10^14, so no cell is left at zero. Even
            // 65,536 cells of 10^14 add up to about 6.6 * 10^18, which stays within the 64-bit
            // total.
            counts.AddCell(column, row, n % 100000000000000ull + 1);
            // The product wraps at 64 bits, which is well defined for unsigned numbers, and the
            // fixed start makes the same map on each call.
            n = n * 6364136223846793005ull + 1442695040888963407ull;
        }
    return counts;
}

// The same array under a version 2 header: a 4-byte header length.
Bytes NpyVersion2(const Bytes& version1)
{
    // The shift binds tighter than the or, so this joins bytes 8 and 9, low byte first.
    const std::size_t length = version1[8] | std::size_t{version1[9]} << 8;
    Bytes file(version1.begin(), version1.begin() + 6);
    // A version 1 length fits in 16 bits, so the upper two of the four length bytes are 0. The
    // header text now starts at byte 12 instead of 10, so it no longer ends on a multiple of 64,
    // and the reader has to go by the stored length.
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
        // span::first requires a length within the span, hence the minimum with the file's size.
        // The kind has to be told from these leading bytes alone.
        EXPECT_NE(CountsFileKindOf(std::span(file).first(std::min(file.size(), kCountsSignatureBytes))),
                  CountsFileKind::None);
        ExpectSame(Read(file), counts);
    }
}

TEST(CountsFileTest, EveryHeaderOfEveryPlanePairAndMatrixIsToldAndReadBack)
{
    for (const Plane x : kEveryPlane)
        for (const Plane y : kEveryPlane)
            for (const ColourMatrix matrix : {ColourMatrix::Bt601, ColourMatrix::Bt709}) {
                const MapPlanes planes{x, y, matrix};
                TExactCounts counts(planes);
                // The largest count in the last cell makes the longest line a map writes without
                // leading zeros: 255,255,18446744073709551615.
                counts.AddCell(255, 255, kMost);
                const Bytes file = BytesOf(Csv(counts));
                const std::string header = PlanesLabel(planes) + ",count";
                EXPECT_EQ(CountsFileKindOf(std::span(file).first(std::min(file.size(), kCountsSignatureBytes))),
                          CountsFileKind::Csv) << header;
                // The map read into has the same planes as the one written, since a file of other
                // channels is refused.
                EXPECT_EQ(Read(file, planes).At(255, 255), kMost) << header;
            }
}

TEST(CountsFileTest, AFullCsvIsReadAPieceAtATime)
{
    const TExactCounts full = Full();
    const Bytes file = BytesOf(Csv(full));
    // Guards the premise of the read count below: with a small file, few reads would prove nothing
    // about the size of the pieces.
    ASSERT_GT(file.size(), 1000000u);
    TExactCounts counts(Channel::Blue, Channel::Green);
    CountingSource source(file);
    AddCountsFile(source, counts);
    ExpectSame(counts, full);
    // A byte at a time would be a million reads.
    EXPECT_LT(source.reads, 100) << "reads of a " << file.size() << "-byte CSV";
}

// Each line alone, and again after lines of 9 to 16 bytes (of no pixels), so
// that it starts at every place in the reader's words: its cell and count,
// or damage.
TEST(CountsFileTest, EachCsvLineIsReadAsItsDigitsSay)
{
    // Leading zeros are plain decimal, so 007 is 7. The largest 64-bit count is accepted and the
    // next number is refused, and 256 is the first column or row outside the map.
    const struct {
        const char* line;
        int column, row;  // -1: damaged
        std::uint64_t n;
    } cases[] = {
        {"1,2,3", 1, 2, 3},
        {"0,0,0", 0, 0, 0},
        {"255,255,9999999999999999", 255, 255, 9999999999999999ull},
        {"255,0,12345678", 255, 0, 12345678},
        {"17,200,123456789", 17, 200, 123456789},
        {"9,99,99999999999999999", 9, 99, 99999999999999999ull},
        {"3,4,18446744073709551615", 3, 4, kMost},
        {"007,00,0042", 7, 0, 42},
        {"256,0,1", -1, -1, 0},
        {"0,256,1", -1, -1, 0},
        {"1000,0,1", -1, -1, 0},
        {"3,4,18446744073709551616", -1, -1, 0},
        {"1,,3", -1, -1, 0},
        {",1,3", -1, -1, 0},
        {"1,2,", -1, -1, 0},
        {"1,2,3,4", -1, -1, 0},
        {"1,2,3\r", -1, -1, 0},
        {"1, 2,3", -1, -1, 0},
        {"+1,2,3", -1, -1, 0},
        {"1,2,-3", -1, -1, 0},
        {"1,2,3a", -1, -1, 0},
        {"1:2,3", -1, -1, 0},
        {"1,2,12345678/", -1, -1, 0},
    };
    for (const auto& c : cases) {
        for (std::size_t shift = 0; shift < 9; ++shift) {
            // With its newline the filler takes 10 to 17 bytes, so shifts 1 to 8 start the line at
            // each offset modulo 8. Its cell 100,100 appears in no case, so it cannot clash as a
            // cell named twice.
            const std::string before = shift == 0 ? "" : "100,100," + std::string(shift, '0') + "\n";
            const Bytes file = BytesOf("blue,green,count\n" + before + c.line + "\n");
            if (c.column < 0) {
                EXPECT_THROW(Read(file), EDamaged) << c.line << " after " << shift;
                continue;
            }
            // Caught here so that an unwanted refusal is reported with its line and shift and the
            // remaining cases still run.
            try {
                const TExactCounts counts = Read(file);
                EXPECT_EQ(counts.At(c.column, c.row), c.n) << c.line << " after " << shift;
                // The filler's count is zero and must not light its cell, so only the line under
                // test can add one.
                EXPECT_EQ(counts.LitCells(), c.n != 0 ? 1 : 0) << c.line << " after " << shift;
            } catch (const Exception& e) {
                ADD_FAILURE() << c.line << " after " << shift << ": " << e.Message();
            }
        }
    }
}

TEST(CountsFileTest, NumPyHeadersAreReadAsTheDictionaryTheyAre)
{
    const TExactCounts counts = Some();
    // The keys may come in any order, in single or double quotes, with spaces, tabs or newlines
    // between the parts and with or without a trailing comma.
    const struct {
        const char* header;
        bool fortran;
    } cases[] = {
        {"{'descr': '<u8', 'fortran_order': False, 'shape': (256, 256), }", false},
        {"{'shape': (256, 256), 'fortran_order': False, 'descr': '<u8'}", false},
        {"{\"descr\":\"<u8\",\"fortran_order\":False,\"shape\":(256,256,)}", false},
        {"  {  'fortran_order' :False ,\n 'descr':'<u8',\t'shape':( 256 ,256 ) ,}  ", false},
        // Column by column: [y][x] lies at x * 256 + y.
        {"{'descr': '<u8', 'fortran_order': True, 'shape': (256, 256), }", true},
    };
    // The cells are laid out to match the header's order. A reader that ignored fortran_order
    // would put column 255 of row 3 at column 3 of row 255, and the comparison would fail.
    for (const auto& c : cases)
        ExpectSame(Read(NpyOf(c.header, NpyCellsOf(counts), c.fortran)), counts);
}

TEST(CountsFileTest, DamagedFilesAreRefused)
{
    const Bytes npy = Npy(Some());
    const Bytes version2 = NpyVersion2(npy);
    Bytes otherShape = npy;
    const std::string header(npy.begin() + 10, npy.end());
    // Turns the shape into (156, 256) without changing the header's length, so the length field
    // and padding stay right and the shape alone is wrong. The header text of a version 1 file
    // starts at byte 10.
    otherShape[10 + header.find("256, 256")] = '1';
    // The cuts fall inside the length fields: version 1 keeps its length in bytes 8 and 9, so 9
    // bytes leave half of it, and version 2 uses bytes 8 to 11, so 10 bytes leave two of the four.
    // Row 4294967296 is 2^32, which would pass for row 0 if it were narrowed to 32 bits.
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
        {"a CSV row past the map in y", BytesOf("blue,green,count\n0,256,1\n")},
        {"a CSV row far past the map", BytesOf("blue,green,count\n0,4294967296,1\n")},
        {"a CSV count past 64 bits", BytesOf("blue,green,count\n0,0,18446744073709551616\n")},
        {"a CSV naming a cell twice", BytesOf("blue,green,count\n1,2,3\n1,2,3\n")},
        {"a CSV naming a cell twice, apart", BytesOf("blue,green,count\n1,2,3\n0,0,1\n1,2,5\n")},
        {"a CSV line longer than any counts line", BytesOf("blue,green,count\n1,2," + std::string(70, '1') + "\n")},
        {"a NumPy array with bytes after it", [&] { Bytes b = npy; b.push_back(0); return b; }()},
        {"a NumPy array a row short", NpyOf(kHeader, NpyCellsOf(Some()), false, 256 * 8)},
        {"a NumPy array of big-endian cells", NpyOf("{'descr': '>u8', 'fortran_order': False, 'shape': (256, 256), }", NpyCellsOf(Some()))},
        {"a NumPy array of signed cells", NpyOf("{'descr': '<i8', 'fortran_order': False, 'shape': (256, 256), }", NpyCellsOf(Some()))},
        {"a NumPy array of doubles", NpyOf("{'descr': '<f8', 'fortran_order': False, 'shape': (256, 256), }", NpyCellsOf(Some()))},
        // Four-byte cells followed by as many bytes again: as long as the array of uint64 it is not.
        {"a NumPy array of uint32", NpyOf("{'descr': '<u4', 'fortran_order': False, 'shape': (256, 256), }", NpyCellsOf(Some()))},
        {"a NumPy array of three dimensions", NpyOf("{'descr': '<u8', 'fortran_order': False, 'shape': (256, 256, 1), }", NpyCellsOf(Some()))},
        {"a NumPy header missing a key", NpyOf("{'descr': '<u8', 'shape': (256, 256), }", NpyCellsOf(Some()))},
        {"a NumPy header naming a key twice", NpyOf("{'descr': '<u8', 'descr': '<u8', 'fortran_order': False, 'shape': (256, 256)}", NpyCellsOf(Some()))},
        {"a NumPy header with another key", NpyOf("{'descr': '<u8', 'fortran_order': False, 'shape': (256, 256), 'x': 1}", NpyCellsOf(Some()))},
        {"a NumPy header with words after it", NpyOf(kHeader + " x", NpyCellsOf(Some()))},
        {"a NumPy header that is not a dictionary", NpyOf("'descr': '<u8', 'fortran_order': False, 'shape': (256, 256)", NpyCellsOf(Some()))},
        {"a NumPy order that is not True or False", NpyOf("{'descr': '<u8', 'fortran_order': 0, 'shape': (256, 256), }", NpyCellsOf(Some()))},
        {"a NumPy header with two commas", NpyOf("{'descr': '<u8',, 'fortran_order': False, 'shape': (256, 256), }", NpyCellsOf(Some()))},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Read(c.file), EDamaged) << c.what;
    // This file is well formed but counts other channels than the map, so it is refused with a
    // different exception from the damaged ones.
    EXPECT_THROW(Read(BytesOf("red,green,count\n1,2,3\n")), ENotSupported);
}

TEST(CountsFileTest, CountsThatWouldPass64BitsAreRefused)
{
    // kMost is odd, so kMost / 2 is 2^63 - 1 and kMost / 2 + 1 is 2^63. Together they make exactly
    // 2^64 - 1, the largest total that fits, while two of 2^63 make 2^64, which would wrap to 0.
    const struct {
        const char* what;
        std::uint64_t before;  // pixels in cell 200,200 before the file is added
        std::vector<std::uint64_t> row;  // the file's cells 0, 1, ... of row 7
        bool fits;
    } cases[] = {
        {"every pixel there can be, in one cell", 0, {kMost}, true},
        {"every pixel there can be, in two cells", 0, {kMost / 2, kMost / 2 + 1}, true},
        {"one more, in two cells", 0, {kMost / 2 + 1, kMost / 2 + 1}, false},
        {"one more, with a pixel counted before", 1, {kMost}, false},
    };
    for (const auto& c : cases) {
        std::string csv = "blue,green,count\n";
        Cells cells(65536);
        for (std::size_t x = 0; x < c.row.size(); ++x) {
            csv += std::to_string(x) + ",7," + std::to_string(c.row[x]) + "\n";
            // The same cell as in the CSV line, so both formats carry equal counts and must meet
            // the same limit.
            cells[7 * 256 + x] = c.row[x];
        }
        for (const Bytes& file : {BytesOf(csv), NpyOf(kHeader, cells)}) {
            // A fresh map for each file, or the second format would be added on top of the first
            // and overflow by itself.
            TExactCounts counts(Channel::Blue, Channel::Green);
            // The earlier pixel sits in a cell the file leaves at zero. No single cell overflows
            // then, which shows that the limit applies to the map's total.
            if (c.before != 0)
                counts.AddCell(200, 200, c.before);
            MemorySource source(file);
            if (c.fits) {
                AddCountsFile(source, counts);
                EXPECT_EQ(counts.Pixels(), kMost) << c.what;
            } else {
                EXPECT_THROW(AddCountsFile(source, counts), ECountsOverflow) << c.what;
            }
        }
    }
}

}  // namespace
