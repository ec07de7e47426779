// The row reader against the raster reader: whatever the chunk size and
// whether the sink lends memory or not, the rows handed over are the bytes
// ReadBmp puts in the raster, each row once, in file order.
#include "BmpBuilder.h"
#include "FileHelpers.h"
#include "SeedFiles.h"

#include "core/ByteSource.h"
#include "bmp/BmpInfo.h"
#include "bmp/BmpRows.h"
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

// Collects the rows it is handed, from its own buffer or from memory it lends.
class TCollectingSink final : public TBmpRowSink {
public:
    TCollectingSink(const TBmpInfo& info, bool lend)
        : rowSize_(info.RowSize()), bytes_(rowSize_ * std::size_t(info.height)), lend_(lend)
    {
    }
    std::uint8_t* LendAllRows() override { return lend_ ? bytes_.data() : nullptr; }
    void Rows(int first, int count, const std::uint8_t* rows) override
    {
        if (first != next_)
            order_ += "row " + std::to_string(first) + " came when " + std::to_string(next_) + " was due; ";
        if (rows != bytes_.data() + std::size_t(first) * rowSize_)
            std::memcpy(bytes_.data() + std::size_t(first) * rowSize_, rows, std::size_t(count) * rowSize_);
        next_ = first + count;
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::string Order(int height) const
    {
        return next_ == height ? order_ : order_ + "ended at row " + std::to_string(next_);
    }

private:
    std::size_t rowSize_;
    std::vector<std::uint8_t> bytes_;
    bool lend_;
    int next_ = 0;
    std::string order_;
};

// Every way of reading rows gives the raster's bytes.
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
    const MemorySource source(file);
    const TBmpInfo info = ProbeBmp(source);
    const std::vector<std::uint8_t> expected(raster.Bits(), raster.Bits() + raster.ImageSize());
    for (const bool lend : {false, true}) {
        for (const std::size_t chunk : {std::size_t{1}, info.RowSize() * 3 + 1, kBmpRowChunk}) {
            TCollectingSink sink(info, lend);
            ReadBmpRows(info, source, sink, chunk);
            const std::string how = name + (lend ? ", lent memory" : ", own buffer") + ", chunk " + std::to_string(chunk);
            EXPECT_EQ(sink.Order(info.height), "") << how;
            EXPECT_TRUE(sink.Bytes() == expected) << how << ": rows differ from the raster's";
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
    struct Case {
        const char* name;
        BmpBuilder file;
        bool complete;
        std::uint64_t held;
        std::uint64_t needed;
        int rowsDecoded;
    };
    const Case cases[] = {
        {"uncompressed, two rows of three", straight, false, 16, 24, 0},
        {"uncompressed, whole", [&] { BmpBuilder b = straight; b.pixels.assign(24, 1); return b; }(), true, 24, 24, 0},
        {"uncompressed, more than the rows need", [&] { BmpBuilder b = straight; b.pixels.assign(30, 1); return b; }(), true, 24, 24, 0},
        {"bit fields that are all 0 read nothing, but their data are still cut short", blackFields, false, 0, 24, 0},
        {"RLE ending with its marker", Rle8(2, 4, {2, 5, 0, 0, 0, 1}), true, 0, 0, 1},
        {"RLE reaching past the last row without a marker", Rle8(2, 2, {2, 5, 0, 0, 2, 5, 0, 0}), true, 0, 0, 2},
        {"RLE whose data run out", Rle8(2, 4, {2, 5, 0, 0, 2, 5}), false, 0, 0, 1},
        {"RLE delta cut short", Rle8(2, 4, {2, 5, 0, 2, 1}), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = c.file.Build();
        const MemorySource source(file);
        const TBmpInfo info = ProbeBmp(source);
        TCollectingSink sink(info, false);
        const TBmpRowsRead read = ReadBmpRows(info, source, sink);
        EXPECT_EQ(read.complete, c.complete) << c.name;
        EXPECT_EQ(read.bytesHeld, c.held) << c.name;
        EXPECT_EQ(read.bytesNeeded, c.needed) << c.name;
        EXPECT_EQ(read.rowsDecoded, c.rowsDecoded) << c.name;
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
