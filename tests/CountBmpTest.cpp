// The streamed counts against the window: for every picture the reader
// takes, min(count, 255) of each cell is the map that Load and Analyse give,
// and each count is the number of pixels of the converted picture in it.
#include "Noise.h"
#include "SeedFiles.h"
#include "BmpBuilder.h"
#include "BmpKinds.h"
#include "BmpTestSupport.h"
#include "FileHelpers.h"
#include "TempDir.h"

#include "analysis/BuildDistributionMap.h"
#include "core/PixelBudget.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "formats/CountBmp.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct Counted {
    PictureInfo info;
    TExactCounts counts;
};

// The map of channels x and y that CountBmp counts, within maxPixels.
Counted Count(const ByteSource& source, Channel x, Channel y, std::uint64_t maxPixels, TCountOptions options = {})
{
    Counted counted{{}, TExactCounts(x, y)};
    counted.info = CountBmp(source, PixelBudget{maxPixels, ~std::uint32_t{0}}, counted.counts, options);
    return counted;
}

// Counts of the fully read and converted picture, cell by cell.
std::vector<std::uint64_t> PlainCounts(const TBitmap& picture, Channel xChannel, Channel yChannel)
{
    const int x = IndexOf(xChannel), y = IndexOf(yChannel);
    std::vector<std::uint64_t> cells(256 * 256);
    for (int r = 0; r < picture.Height(); ++r) {
        const std::uint8_t* p = picture.ScanLine(r);
        for (int c = 0; c < picture.Width(); ++c, p += 3)
            ++cells[p[y] * 256 + p[x]];
    }
    return cells;
}

// Every channel pair, one and two threads, chunks of one row and of many.
void ExpectCountsMatchWindow(const std::vector<std::uint8_t>& file, const std::string& name)
{
    TBitmap picture;
    try {
        ReadBmp(file, picture);
        ConvertTo24Bit(picture);
    } catch (const Exception&) {
        const MemorySource source(file);
        EXPECT_THROW(Count(source, Channel::Blue, Channel::Green, kDefaultMaxPixels), Exception) << name << ": the window refuses it";
        return;
    }
    const MemorySource source(file);
    const std::size_t rowBytes = picture.Empty() ? 1 : picture.RowSize();
    for (const Channel x : kEveryChannel) {
        for (const Channel y : kEveryChannel) {
            const std::vector<std::uint64_t> expected = PlainCounts(picture, x, y);
            for (const TCountOptions options : {TCountOptions{1, 1}, TCountOptions{rowBytes * 3 / 2, 2}, TCountOptions{}}) {
                const std::string how = name + ", x " + ChannelName(x) + ", y " + ChannelName(y) + ", chunk " +
                                        std::to_string(options.chunkBytes) + ", threads " + std::to_string(options.threads);
                const Counted count = Count(source, x, y, kBmpMaxPixels, options);
                EXPECT_EQ(count.info.width, picture.Width()) << how;
                EXPECT_EQ(count.info.height, picture.Height()) << how;
                int wrong = 0;
                for (int cell = 0; cell < 256 * 256; ++cell)
                    wrong += count.counts.At(cell % 256, cell / 256) != expected[cell];
                EXPECT_EQ(wrong, 0) << how << ": cells whose counts differ";
                if (options.threads == 1 && options.chunkBytes == 1) {
                    const Channel z = kEveryChannel[static_cast<std::size_t>((IndexOf(x) + IndexOf(y) + 1) % kChannels)];
                    TBitmap windowMap, streamedMap;
                    windowMap.Create(TPixelFormat::pf24bit, 256, 256);
                    streamedMap.Create(TPixelFormat::pf24bit, 256, 256);
                    BuildDistributionMap(picture, windowMap, x, y, z);
                    count.counts.FillMap(streamedMap, z);
                    EXPECT_EQ(std::memcmp(windowMap.Bits(), streamedMap.Bits(), windowMap.ImageSize()), 0) << how << ": maps differ";
                }
            }
        }
    }
}

}  // namespace

TEST(CountBmp, EveryKeptSeedAndItsTruncationsMatchTheWindow)
{
    const std::vector<std::filesystem::path> seeds = SmallSeedFiles();
    ASSERT_FALSE(seeds.empty());
    ForEachCut(seeds, [](std::size_t cut) { return cut < 80 ? 29 : 613; }, ExpectCountsMatchWindow);
}

TEST(CountBmp, BmpSuiteFilesMatchTheWindow)
{
    for (const std::filesystem::path& path : BmpSuiteFiles())
        ExpectCountsMatchWindow(ReadWholeFile(path), path.filename().string());
}

TEST(CountBmp, EveryDepthAndLayoutMatchesTheWindow)
{
    for (const BmpKind& kind : EveryBmpKind())
        ExpectCountsMatchWindow(kind.file, kind.name);
}

TEST(CountBmp, PicturesManyChunksLargeAndRowsWiderThanAChunk)
{
    // 1.2 MB of noise: hundreds of 4 KiB chunks; rows of 6 KB are wider than one.
    const std::vector<std::uint8_t> file = PlainBmp(2000, 200, 24, Noise(6000 * 200, 15)).Build();
    TBitmap picture;
    ReadBmp(file, picture);
    const MemorySource source(file);
    for (const TCountOptions options : {TCountOptions{4096, 2}, TCountOptions{20000, 2}, TCountOptions{4096, 1}}) {
        const Counted count = Count(source, Channel::Red, Channel::Blue, kBmpMaxPixels, options);
        const std::vector<std::uint64_t> expected = PlainCounts(picture, Channel::Red, Channel::Blue);
        int wrong = 0;
        for (int cell = 0; cell < 256 * 256; ++cell)
            wrong += count.counts.At(cell % 256, cell / 256) != expected[cell];
        EXPECT_EQ(wrong, 0) << "chunk " << options.chunkBytes << ", threads " << options.threads;
        EXPECT_EQ(count.counts.Pixels(), 400000u);
        EXPECT_FALSE(count.info.extent.cutShort);
    }
}

TEST(CountBmp, FilesFailAsTheReaderFailsThem)
{
    const TTempDir dir;
    EXPECT_THROW(Count(FileSource(dir / "missing.bmp"), Channel::Blue, Channel::Green, kBmpMaxPixels), EFOpenError);
    EXPECT_THROW(Count(FileSource(dir.Path().string()), Channel::Blue, Channel::Green, kBmpMaxPixels), EFOpenError);
    const std::string big = (dir / "big.bmp");
    WriteWholeFile(big, PlainBmp(3000, 3000, 24, {}).Build());
    EXPECT_THROW(Count(FileSource(big), Channel::Blue, Channel::Green, 1'000'000), EInvalidGraphic);
    const std::string empty = (dir / "empty.bmp");
    WriteWholeFile(empty, {});
    const Counted none = Count(FileSource(empty), Channel::Blue, Channel::Green, kBmpMaxPixels);
    EXPECT_EQ(none.counts.Pixels(), 0u);
    EXPECT_EQ(none.info.width, 0);
}
