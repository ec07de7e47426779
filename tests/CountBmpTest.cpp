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
#include "FormatTestSupport.h"

#include "analysis/BuildDistributionMap.h"
#include "core/PixelBudget.h"
#include "bmp/BmpExtent.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "formats/CountBmp.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

struct Counted {
    PictureInfo info;
    TExactCounts counts;
};

// The map of channels x and y that CountBmp counts, within maxPixels.
Counted Count(const ByteSource& source, Channel x, Channel y, std::uint64_t maxPixels, TCountOptions options = {})
{
    // The counts need their two channels before CountBmp fills them in; the picture facts come as
    // its return value.
    Counted counted{{}, TExactCounts(x, y)};
    // The second limit is the largest 32-bit value, which leaves the decision to maxPixels.
    counted.info = CountBmp(source, PixelBudget{maxPixels, ~std::uint32_t{0}}, counted.counts, options);
    return counted;
}

// Counts of the fully read and converted picture, cell by cell.
std::vector<std::uint64_t> PlainCounts(const TBitmap& picture, Channel xChannel, Channel yChannel)
{
    // A channel's index is also its byte offset within a 24-bit pixel, so the picture must already
    // be converted.
    const int x = IndexOf(xChannel), y = IndexOf(yChannel);
    // Cell (x, y) is at y * 256 + x: with blue across and green up, the pixel bytes 10, 20, 30
    // count in 20 * 256 + 10 = 5130. Readers of this vector undo that with % 256 and / 256.
    std::vector<std::uint64_t> cells(256 * 256);
    for (int r = 0; r < picture.Height(); ++r) {
        // Taken anew for each row, because padding may lie between the end of one row and the
        // start of the next.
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
    // A file that the reader or the converter refuses must be refused by the counting as well, and
    // then there is nothing left to compare.
    try {
        ReadBmp(file, picture);
        ConvertTo24Bit(picture);
    } catch (const Exception&) {
        const MemorySource source(file);
        EXPECT_THROW(Count(source, Channel::Blue, Channel::Green, kDefaultMaxPixels), Exception) << name << ": the window refuses it";
        return;
    }
    const MemorySource source(file);
    // RowSize is that of the converted 24-bit row, which can be longer than the file's own. An
    // empty picture has no row, so 1 stands in to keep the chunk size above zero.
    const std::size_t rowBytes = picture.Empty() ? 1 : picture.RowSize();
    for (const Channel x : kEveryChannel) {
        for (const Channel y : kEveryChannel) {
            // Worked out once for each channel pair and held against the three ways of counting
            // below.
            const std::vector<std::uint64_t> expected = PlainCounts(picture, x, y);
            // A chunk of 1 byte is smaller than a row, so it gives one row at a time. One and a
            // half converted rows may hold several file rows: 13 pixels at 8 bits take 16 bytes in
            // the file and 40 converted, so 60 bytes hold three. The last entry uses the defaults.
            for (const TCountOptions options : {TCountOptions{1, 1}, TCountOptions{rowBytes * 3 / 2, 2}, TCountOptions{}}) {
                const std::string how = name + ", x " + ChannelName(x) + ", y " + ChannelName(y) + ", chunk " +
                                        std::to_string(options.chunkBytes) + ", threads " + std::to_string(options.threads);
                const Counted count = Count(source, x, y, kBmpMaxPixels, options);
                EXPECT_EQ(count.info.width, picture.Width()) << how;
                EXPECT_EQ(count.info.height, picture.Height()) << how;
                // Differences are added up, since one expectation per cell could print 65536
                // failures.
                int wrong = 0;
                for (int cell = 0; cell < 256 * 256; ++cell)
                    wrong += count.counts.At(cell % 256, cell / 256) != expected[cell];
                EXPECT_EQ(wrong, 0) << how << ": cells whose counts differ";
                // The maps are compared for one of the options; for the others the cell by cell
                // check above has to do.
                if (options.threads == 1 && options.chunkBytes == 1) {
                    // Varies the third channel with the pair and may repeat x or y: with three
                    // channels, indices 0 and 1 give 2, while 0 and 2 give 0.
                    const Channel z = kEveryChannel[static_cast<std::size_t>((IndexOf(x) + IndexOf(y) + 1) % kChannels)];
                    TBitmap windowMap, streamedMap;
                    windowMap.Create(TPixelFormat::pf24bit, 256, 256);
                    streamedMap.Create(TPixelFormat::pf24bit, 256, 256);
                    BuildDistributionMap(picture, windowMap, x, y, z);
                    count.counts.FillMap(streamedMap, z);
                    // 256 pixels take 768 bytes, a multiple of 4, so the rows have no padding and
                    // the comparison covers pixel bytes alone.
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
    // Without seeds the loop below would pass having compared nothing.
    ASSERT_FALSE(seeds.empty());
    // The cuts lie closer together in the first 80 bytes, where the headers are, than in the rest
    // of the file.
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
    // The file is 24-bit already, so PlainCounts can read the picture without a conversion.
    ReadBmp(file, picture);
    const MemorySource source(file);
    // 4096 bytes are less than one row of 6000, and 20000 hold three whole rows and part of a
    // fourth. The single thread repeats the small chunk to tell a chunking mistake from a
    // threading one.
    for (const TCountOptions options : {TCountOptions{4096, 2}, TCountOptions{20000, 2}, TCountOptions{4096, 1}}) {
        const Counted count = Count(source, Channel::Red, Channel::Blue, kBmpMaxPixels, options);
        const std::vector<std::uint64_t> expected = PlainCounts(picture, Channel::Red, Channel::Blue);
        int wrong = 0;
        for (int cell = 0; cell < 256 * 256; ++cell)
            wrong += count.counts.At(cell % 256, cell / 256) != expected[cell];
        EXPECT_EQ(wrong, 0) << "chunk " << options.chunkBytes << ", threads " << options.threads;
        // 2000 * 200 pixels, each counted exactly once; a chunk counted twice or skipped would
        // change the total.
        EXPECT_EQ(count.counts.Pixels(), 400000u);
        EXPECT_FALSE(count.info.extent.cutShort);
    }
}

TEST(CountBmp, FilesFailAsTheReaderFailsThem)
{
    const TTempDir dir;
    EXPECT_THROW(Count(FileSource(dir / "missing.bmp"), Channel::Blue, Channel::Green, kBmpMaxPixels), EFOpenError);
    // A directory exists, yet must fail in the same way as a file that cannot be opened.
    EXPECT_THROW(Count(FileSource(dir.Path().string()), Channel::Blue, Channel::Green, kBmpMaxPixels), EFOpenError);
    const std::string big = (dir / "big.bmp");
    // The headers claim 9 million pixels and no pixel data follows. Against a limit of 1 million
    // the claimed size is enough for a refusal.
    WriteWholeFile(big, PlainBmp(3000, 3000, 24, {}).Build());
    EXPECT_THROW(Count(FileSource(big), Channel::Blue, Channel::Green, 1'000'000), EInvalidGraphic);
    const std::string empty = (dir / "empty.bmp");
    WriteWholeFile(empty, {});
    // An empty file is no error: it counts as a picture without pixels.
    const Counted none = Count(FileSource(empty), Channel::Blue, Channel::Green, kBmpMaxPixels);
    EXPECT_EQ(none.counts.Pixels(), 0u);
    EXPECT_EQ(none.info.width, 0);
}

namespace {

// What counting gave: the facts and every cell, or the refusal.
struct Outcome {
    // Empty when the counting succeeded; otherwise info and cells keep their starting values.
    std::string refusal;
    PictureInfo info;
    std::string cells;  // as the counts file lists them
};

// Runs one way of counting on fresh counts and turns the result into text that can be compared.
// Failures derived from Exception become the refusal; others pass through and fail the test.
template <typename Count>
Outcome OutcomeOf(Count&& count)
{
    Outcome outcome;
    TExactCounts counts(Channel::Red, Channel::Blue);
    try {
        outcome.info = count(counts);
    } catch (const Exception& e) {
        // typeid on the caught reference gives the actual class, so two refusals with the same
        // message but different types still differ. The name is compared within one build, where
        // it is stable.
        outcome.refusal = std::string(typeid(e).name()) + ": " + e.Message();
        return outcome;
    }
    std::ostringstream csv;
    counts.WriteCsv(csv);
    outcome.cells = csv.str();
    return outcome;
}

// Says the first difference, or "" when there is none.
std::string Difference(const Outcome& file, const Outcome& stream)
{
    // The refusal comes first because after one the other fields are untouched. Two equal refusals
    // therefore pass the checks below as well and give "".
    if (file.refusal != stream.refusal)
        return "refused with \"" + file.refusal + "\" as a file, \"" + stream.refusal + "\" from a stream";
    const PictureInfo& a = file.info;
    const PictureInfo& b = stream.info;
    // Puts the facts into one string, so that a single comparison covers them and a failure shows
    // both sides in full.
    const auto facts = [](const PictureInfo& i) {
        return std::to_string(i.width) + "x" + std::to_string(i.height) + " " + std::to_string(i.bitDepth) + " bits " +
               i.colour + (i.rle ? " rle" : "") + ", held " + std::to_string(i.extent.held) + " of " +
               std::to_string(i.extent.needed) + (i.extent.cutShort ? " cut short" : "") + " '" + i.extent.overrun +
               "', skipped " + std::to_string(i.skipped) + " format " + FormatName(i.format);
    };
    if (facts(a) != facts(b))
        return "facts " + facts(a) + " as a file, " + facts(b) + " from a stream";
    if (file.cells != stream.cells)
        return "cells\n" + file.cells + "as a file,\n" + stream.cells + "from a stream";
    return "";
}

std::vector<std::uint8_t> LeftInStream(ByteSource& source)
{
    std::vector<std::uint8_t> all, piece(4096);
    // Read may give fewer bytes than asked for, so just the part it filled is added; 0 marks the
    // end of the stream.
    for (std::size_t got; (got = source.Read(piece)) > 0;)
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

std::vector<std::uint8_t> FollowedBy(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// 32-bit pixels with an alpha mask, every third one transparent.
std::vector<std::uint8_t> WithAlpha(int width, int height)
{
    std::vector<std::uint8_t> pixels = Noise(std::size_t(width) * height * 4, 21);
    // The fourth byte is alpha. A third of the pixels get 0, and | 1 keeps the noise from making
    // another one transparent by chance: 0x00 becomes 0x01.
    for (std::size_t p = 0; p < pixels.size() / 4; ++p)
        pixels[p * 4 + 3] = p % 3 == 0 ? 0 : pixels[p * 4 + 3] | 1;
    return pixels;
}

// Every depth and layout, with the ways a stream's picture may start late or end early.
std::vector<BmpKind> StreamKinds()
{
    std::vector<BmpKind> kinds = EveryBmpKind();
    const auto add = [&](const char* name, const BmpBuilder& b) { kinds.push_back({name, b.Build()}); };
    // 13 pixels of 3 bytes are 39, padded to rows of 40. The 300 bytes of gap have to be read and
    // dropped, since a stream cannot jump ahead to the pixels.
    BmpBuilder gap = PlainBmp(13, 5, 24, Noise(40 * 5, 22));
    gap.gap = Noise(300, 23);
    add("24-bit with a gap before the pixel data", gap);
    BmpBuilder gap8 = PlainBmp(13, 5, 8, Noise(16 * 5, 24));
    // 40 entries for 8-bit pixels, so many of the noise's indices lie past the end of the table.
    gap8.colourTable = NoisyTable(40);
    gap8.gap = Noise(2000, 25);
    add("8-bit with a short table and a gap", gap8);
    BmpBuilder inside = PlainBmp(6, 4, 24, Noise(20 * 4, 26));
    // Byte 20 is within the 54 bytes of headers, so a stream has already gone past it when the
    // offset is known.
    inside.bfOffBits = 20;
    add("a pixel-data offset inside the headers", inside);
    BmpBuilder past = PlainBmp(6, 4, 24, Noise(20 * 4, 27));
    // The file ends after 54 + 4 * 20 = 134 bytes, so a stream runs out before it reaches this
    // offset.
    past.bfOffBits = 5000;
    add("a pixel-data offset past the end", past);
    BmpBuilder alpha = AlphaFieldsBmp(11, 7, WithAlpha(11, 7));
    add("32-bit fields with alpha", alpha);
    BmpBuilder alphaTopDown = alpha;
    // A negative height is how BMP marks rows stored from the top down.
    alphaTopDown.biHeight = -7;
    add("32-bit fields with alpha, top-down", alphaTopDown);
    // Three pixels of 7, a delta of 2 across and 1 along, four literal pixels, an end of line,
    // five pixels of 9 and the end mark make 18 bytes, the image size given below. The two 0xEE
    // bytes lie past it and must not be taken as pixels.
    BmpBuilder sized = PlainBmp(9, 6, 8, {3, 7, 0, 2, 2, 1, 0, 4, 1, 2, 3, 4, 0, 0, 5, 9, 0, 1, 0xEE, 0xEE});
    sized.biCompression = 1;
    sized.biSizeImage = 18;
    sized.colourTable = NoisyTable(16);
    add("RLE8 with its image size", sized);
    // Longer than RLE data that set each pixel once can be: pixels a delta
    // apart, and runs that go on past their row.
    std::vector<std::uint8_t> spaced;
    // Each pixel set costs six bytes: a run of one, and a delta that skips a pixel. A row takes 4
    // * 6 + 2 = 26 bytes, so the whole is 80 bytes for a picture of 24 pixels, more than its size
    // in pixels would suggest.
    for (int row = 0; row < 3; ++row) {
        for (std::uint8_t x = 0; x < 8; x += 2)
            spaced.insert(spaced.end(), {1, std::uint8_t(x + row), 0, 2, 1, 0});
        spaced.insert(spaced.end(), {0, 0});
    }
    spaced.insert(spaced.end(), {0, 1});
    BmpBuilder apart = PlainBmp(8, 3, 8, spaced);
    apart.biCompression = 1;
    apart.biSizeImage = static_cast<std::uint32_t>(spaced.size());
    apart.colourTable = NoisyTable(16);
    add("RLE8 with its image size, its pixels a delta apart", apart);
    // Thirty runs of 255 pixels on a row of 4, followed by data that still matters: an end of
    // line, three literal pixels with their padding byte, another end of line, a run of four and
    // the end mark. A decoder that stops at the overrun misses these.
    std::vector<std::uint8_t> long255s(60, 0xFF);
    long255s.insert(long255s.end(), {0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 4, 1, 0, 1});
    BmpBuilder runsOn = PlainBmp(4, 3, 8, long255s);
    runsOn.biCompression = 1;
    // The data is just 74 bytes long, so the stream ends well before the size claimed here.
    runsOn.biSizeImage = 2000;
    runsOn.colourTable = NoisyTable(4);
    add("RLE8 claiming more than it holds, running on past its rows", runsOn);
    // A run of nine on a row of four pixels, then the end mark.
    BmpBuilder overrun = PlainBmp(4, 2, 8, {9, 1, 0, 1});
    overrun.biCompression = 1;
    overrun.colourTable = NoisyTable(4);
    add("RLE8 running past its row", overrun);
    // Rows take 40 bytes, so cutting 80 removes exactly the last two. A cut at 30 ends inside the
    // headers, and one at 54 right after them.
    const std::vector<std::uint8_t> whole = PlainBmp(20, 6, 16, Noise(40 * 6, 28)).Build();
    kinds.push_back({"16-bit cut short at a row's end", {whole.begin(), whole.end() - 80}});
    kinds.push_back({"24-bit cut short in its headers", {whole.begin(), whole.begin() + 30}});
    kinds.push_back({"16-bit cut short before its pixel data", {whole.begin(), whole.begin() + 54}});
    return kinds;
}

}  // namespace

// Counted from a stream that cannot be read at an offset, a picture gives
// what the same bytes give as a file: facts, extent, transparent pixels left
// out and every cell, or the same refusal; in chunks of one row, of a few
// and of many, however the stream comes in pieces. One block serves every
// picture, as it serves a stream of them, and each stops where the held way
// stops, so what follows is the next picture's.
TEST(CountBmp, AStreamCountsAsAFileOfTheSameBytes)
{
    const std::vector<std::uint8_t> after = {'B', 'M', 7, 7, 7};
    // Shared by all the pictures below, so bytes left over from a longer picture would show up in
    // the counts of a shorter one.
    THeldBytes block;
    TReservation reservation = ProcessMemoryBudget().Reserve(0, "");
    for (const BmpKind& kind : StreamKinds()) {
        for (const bool skip : {false, true}) {
            // The reference result, made once for each setting of skip and then compared with nine
            // ways of streaming.
            const Outcome file = OutcomeOf([&](TExactCounts& counts) {
                return CountBmp(MemorySource(kind.file), kDefaultBudget, counts, {.skipTransparent = skip});
            });
            for (const std::size_t chunk : {std::size_t{1}, std::size_t{100}, kBmpRowChunk}) {
                // Single bytes and pieces of 7 split header fields, pixels and RLE pairs between
                // reads; the last size is larger than these files, so one read may give
                // everything.
                for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
                    const std::string how = kind.name + (skip ? ", transparent left out" : "") + ", chunks of " +
                                            std::to_string(chunk) + ", pieces of " + std::to_string(piece);
                    // A new stream for each run, as a used one cannot be wound back.
                    TrickleSource stream(kind.file, piece);
                    const Outcome streamed = OutcomeOf([&](TExactCounts& counts) {
                        return CountBmpStream(stream, kDefaultBudget, counts, block, reservation,
                                              {.chunkBytes = chunk, .skipTransparent = skip});
                    });
                    EXPECT_EQ(Difference(file, streamed), "") << how;
                }
            }
        }
        // What follows the picture stays in the stream, as after the held way.
        TrickleSource held(FollowedBy(kind.file, after), 5);
        // The held way gets a block and reservation of its own, so it cannot disturb the ones
        // shared by the streamed runs.
        THeldBytes heldBytes;
        TReservation heldReservation;
        try {
            ReadBmpExtent(held, kDefaultMaxPixels, heldBytes, heldReservation);
        } catch (const Exception&) {
            // When the held way refuses the picture there is no agreed place where it ends, so
            // nothing is compared.
            continue;
        }
        TrickleSource streamed(FollowedBy(kind.file, after), 5);
        TExactCounts counts(Channel::Blue, Channel::Green);
        // The held way above just finds the picture's extent, so counting may still refuse what it
        // accepted. That is allowed here: the test is where the stream stands afterwards, and the
        // outcome itself was compared above.
        try {
            CountBmpStream(streamed, kDefaultBudget, counts, block, reservation, {.chunkBytes = 100});
        } catch (const Exception&) {
        }
        EXPECT_EQ(LeftInStream(streamed), LeftInStream(held)) << kind.name << ": what follows";
    }
}

// Every kept seed and each of its truncations, counted from a stream, as the file.
TEST(CountBmp, EveryKeptSeedAndItsTruncationsCountFromAStreamAsTheFile)
{
    const std::vector<std::filesystem::path> seeds = SmallSeedFiles();
    ASSERT_FALSE(seeds.empty());
    // Again one block for the whole run, so whole files and their truncations follow each other
    // through the same memory.
    THeldBytes block;
    TReservation reservation = ProcessMemoryBudget().Reserve(0, "");
    ForEachCut(seeds, [](std::size_t cut) { return cut < 80 ? 7 : 301; }, [&](const std::vector<std::uint8_t>& file, const std::string& name) {
        const Outcome asFile = OutcomeOf([&](TExactCounts& counts) { return CountBmp(MemorySource(file), kDefaultBudget, counts); });
        // Pieces of 64 bytes split the pixel data of larger seeds at places unrelated to their
        // rows, and the chunks of 3000 have to be put together from many of them.
        TrickleSource stream(file, 64);
        const Outcome streamed = OutcomeOf([&](TExactCounts& counts) {
            return CountBmpStream(stream, kDefaultBudget, counts, block, reservation, {.chunkBytes = 3000});
        });
        EXPECT_EQ(Difference(asFile, streamed), "") << name;
    });
}
