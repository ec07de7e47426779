// The row reader against the raster reader: whatever the chunk size and
// whether the sink takes colours or stored values, the rows handed over are
// those of the raster ReadBmp gives (converted as loading converts it, or
// as stored), each row once, in file order.
#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "SeedFiles.h"

#include "core/ByteSource.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr PixelBudget kAnyWidth{kBmpMaxPixels, ~std::uint32_t{0}};

// Collects the rows it is handed, as colours or, where it takes them, as
// stored values, and the order they came in.
class TCollectingSink final : public RowSink {
public:
    explicit TCollectingSink(bool stored) : stored_(stored) {}
    void Begin(const PictureInfo& info) override { rows_.assign(std::size_t(info.height), {}); }
    void Row(int y, std::span<const std::uint8_t> bgr) override { Take(y, bgr); }
    bool TakesStored() const override { return stored_; }
    void StoredColours(int bits, std::span<const TPackedBgr>) override { bits_ = bits; }
    void StoredRow(int y, std::span<const std::uint8_t> values) override { Take(y, values); }

    int Bits() const { return bits_; }
    const std::vector<std::vector<std::uint8_t>>& Rows() const { return rows_; }
    const std::vector<int>& Order() const { return order_; }

private:
    void Take(int y, std::span<const std::uint8_t> bytes)
    {
        order_.push_back(y);
        rows_.at(std::size_t(y)).assign(bytes.begin(), bytes.end());
    }

    bool stored_;
    int bits_ = 0;  // of stored values; 0 while colours come
    std::vector<std::vector<std::uint8_t>> rows_;
    std::vector<int> order_;
};

// Every way of reading rows gives the raster's rows.
void ExpectRowsMatchRaster(const std::vector<std::uint8_t>& file, const std::string& name)
{
    TBitmap raster;
    try {
        ReadBmp(file, raster);
    } catch (const Exception&) {
        return;  // what the raster reader refuses, ProbeBmp refuses too (checked below)
    }
    if (raster.Empty())
        return;
    TBitmap converted = raster;
    ConvertTo24Bit(converted);
    const MemorySource source(file);
    const int height = raster.Height();
    std::vector<int> fileOrder;
    for (int i = 0; i < height; ++i)
        fileOrder.push_back(raster.RowOrder() == TRowOrder::TopDown ? i : height - 1 - i);
    const std::size_t rowBytes = TBitmap::RowSizeFor(TPixelFormat::pf24bit, raster.Width());
    for (const bool stored : {false, true}) {
        for (const std::size_t chunk : {std::size_t{1}, rowBytes * 3 + 1, kBmpRowChunk}) {
            TCollectingSink sink(stored);
            ReadBmpRows(source, kAnyWidth, sink, chunk);
            const std::string how = name + (stored ? ", stored values" : ", colours") + ", chunk " + std::to_string(chunk);
            EXPECT_EQ(sink.Order(), fileOrder) << how << ": rows not each once in file order";
            const TBitmap& expected = sink.Bits() != 0 ? raster : converted;
            // Stored rows come padded as the file pads them.
            const std::size_t bytes = sink.Bits() != 0 ? raster.RowSize() : 3 * std::size_t(raster.Width());
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* want = static_cast<const TBitmap&>(expected).ScanLine(y);
                if (sink.Rows()[std::size_t(y)] != std::vector<std::uint8_t>(want, want + bytes)) {
                    ADD_FAILURE() << how << ": row " << y << " differs from the raster's";
                    break;
                }
            }
        }
    }
}

BmpBuilder Rle8(int width, int height, std::vector<std::uint8_t> data)
{
    BmpBuilder b;
    b.biWidth = width;
    b.biHeight = height;
    b.biBitCount = 8;
    b.biCompression = 1;
    b.colourTable = GreyTable(256);
    b.pixels = std::move(data);
    return b;
}

}  // namespace

TEST(BmpRows, EveryKeptSeedAndItsTruncationsMatchTheRaster)
{
    const std::vector<std::filesystem::path> seeds = SmallSeedFiles();
    ASSERT_FALSE(seeds.empty());
    // Every cut through the first 200 bytes (the headers and more), then every 97th.
    ForEachCut(seeds, [](std::size_t cut) { return cut < 200 ? 1 : 97; }, ExpectRowsMatchRaster);
}

TEST(BmpRows, BmpSuiteFilesMatchTheRaster)
{
    for (const std::filesystem::path& path : BmpSuiteFiles())
        ExpectRowsMatchRaster(ReadWholeFile(path), path.filename().string());
}

TEST(BmpRows, RunLengthsHandRowsInOrderWithSkippedRowsZero)
{
    struct Case {
        const char* name;
        BmpBuilder file;
    };
    const Case cases[] = {
        {"delta over two rows", Rle8(3, 5, {1, 7, 0, 2, 1, 2, 1, 9, 0, 1})},
        {"delta past the last row", Rle8(2, 3, {2, 5, 0, 2, 0, 9, 1, 1})},
        {"early end of picture", Rle8(2, 4, {2, 5, 0, 0, 0, 1})},
        {"data run out mid-row", Rle8(4, 3, {2, 5, 0, 0, 1})},
        {"absolute run cut short", Rle8(4, 2, {0, 4, 1, 2})},
        {"top-down", [] { BmpBuilder b = Rle8(2, 3, {1, 3, 0, 0, 2, 4, 0, 1}); b.biHeight = -3; return b; }()},
    };
    for (const Case& c : cases)
        ExpectRowsMatchRaster(c.file.Build(), c.name);
}

TEST(BmpRows, SaysHowMuchOfThePictureTheFileHeld)
{
    BmpBuilder straight;
    straight.biWidth = 2;
    straight.biHeight = 3;
    straight.pixels.assign(16, 0x40);  // rows of 8 bytes: two of three
    BmpBuilder blackFields = straight;
    blackFields.biBitCount = 32;
    blackFields.biCompression = 3;
    blackFields.masksAfterHeader = {0, 0, 0};
    blackFields.pixels.clear();
    // RLE data are held whole, however far they reach: what they lack shows as cut short.
    struct Case {
        const char* name;
        BmpBuilder file;
        bool complete;
        std::uint64_t held;
        std::uint64_t needed;
    };
    const Case cases[] = {
        {"uncompressed, two rows of three", straight, false, 16, 24},
        {"uncompressed, whole", [&] { BmpBuilder b = straight; b.pixels.assign(24, 1); return b; }(), true, 24, 24},
        {"uncompressed, more than the rows need", [&] { BmpBuilder b = straight; b.pixels.assign(30, 1); return b; }(), true, 24, 24},
        {"bit fields that are all 0 read nothing, but their data are still cut short", blackFields, false, 0, 24},
        {"RLE ending with its marker", Rle8(2, 4, {2, 5, 0, 0, 0, 1}), true, 6, 0},
        {"RLE reaching past the last row without a marker", Rle8(2, 2, {2, 5, 0, 0, 2, 5, 0, 0}), true, 8, 0},
        {"RLE whose data run out", Rle8(2, 4, {2, 5, 0, 0, 2, 5}), false, 6, 0},
        {"RLE delta cut short", Rle8(2, 4, {2, 5, 0, 2, 1}), false, 5, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = c.file.Build();
        const MemorySource source(file);
        TCollectingSink sink(false);
        const TPixelDataExtent read = ReadBmpRows(source, kAnyWidth, sink).extent;
        EXPECT_EQ(!read.cutShort, c.complete) << c.name;
        EXPECT_EQ(read.held, c.held) << c.name;
        EXPECT_EQ(read.needed, c.needed) << c.name;
        TBitmap raster;
        TPixelDataExtent whole;
        ReadBmp(file, raster, &whole);
        EXPECT_EQ(whole.cutShort, read.cutShort) << c.name << ": the raster reader says otherwise";
    }
}

TEST(BmpRows, ProbeHonoursTheCallersBudgetBeforeAnyAllocation)
{
    BmpBuilder claim;
    claim.biWidth = 30000;
    claim.biHeight = 30000;  // 900 megapixels in a file of a few bytes
    const std::vector<std::uint8_t> file = claim.Build();
    const MemorySource source(file);
    EXPECT_EQ(ProbeBmp(source, kBmpMaxPixels).Pixels(), 900'000'000u);
    try {
        ProbeBmp(source, 1'000'000);
        ADD_FAILURE() << "a picture over the budget was accepted";
    } catch (const EOverBudget& e) {
        EXPECT_STREQ(e.what(), "bmp picture of 30000 x 30000 pixels is over the limit of 1000000 pixels");
    }
}
