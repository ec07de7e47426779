/*
 * Builds PNG files from known samples, reads them through ReadPng into a recording sink and
 * compares the rows with pixels computed here from those samples, so no second PNG decoder is
 * involved. Picture makes the samples and palette, BuildPng encodes them and ExpectedPixels
 * predicts the result. Refusals are provoked by flipping bytes, cutting the file or inserting
 * chunks at computed offsets, and are compared with libspng's own error texts. Several tests feed
 * the file in small pieces and check how far the source was read.
 */
#include "formats/ReadPng.h"

#include "FormatTestSupport.h"
#include "PngBuilder.h"
#include "core/Exception.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <string>
#include <vector>

namespace {


// A reproducible spread of samples with both ends and, for 16 bits, values
// next to the rounding steps (v / 257 just below and above .5).
std::vector<std::uint16_t> Samples(std::size_t count, int depth, unsigned seed)
{
    const std::uint32_t top = depth == 16 ? 65535 : (1u << depth) - 1;
    const std::vector<std::uint16_t> edges = depth == 16
        ? std::vector<std::uint16_t>{0, 65535, 128, 129, 385, 386, 32767, 32768, 65406, 65407}
        : std::vector<std::uint16_t>{0, static_cast<std::uint16_t>(top)};
    // The edge values come first and the generated ones follow, so a picture with fewer samples
    // than edges holds only the first few edges. The same seed always gives the same samples.
    std::vector<std::uint16_t> samples(count);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift drops the low bits, which repeat with a short period in this kind of
        // generator; the remainder keeps the sample within 0 to top.
        samples[i] = i < edges.size() ? edges[i] : static_cast<std::uint16_t>((state >> 8) % (top + 1));
    }
    return samples;
}

// The expected byte of one sample, worked out in long double.
std::uint8_t Expected(std::uint16_t v, int depth)
{
    // 8-bit samples must come through untouched, so no arithmetic is applied to them.
    if (depth == 8)
        return static_cast<std::uint8_t>(v);
    const long double top = depth == 16 ? 65535.0L : std::pow(2.0L, depth) - 1;
    // Adding 0.5 and taking the floor rounds to nearest. At depth 4, where top is 15, a sample of
    // 5 gives 5 * 255 / 15 = 85; at depth 1 the samples 0 and 1 give 0 and 255.
    return static_cast<std::uint8_t>(std::floor(v * 255.0L / top + 0.5L));
}

std::vector<std::uint8_t> ExpectedPixels(const PngPicture& p)
{
    std::vector<std::uint8_t> bgr;
    const int channels = p.Channels();
    // Samples lie pixel by pixel with channels values each. Alpha, the second value of type 4 and
    // the fourth of type 6, is left out, so it is expected to be ignored rather than blended.
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.width) * p.height; ++i) {
        const std::uint16_t* s = &p.samples[i * channels];
        if (p.colourType == 3) {
            // An index past the end of the palette is expected to come out black, not as an error.
            const auto entry = s[0] < p.palette.size() ? p.palette[s[0]] : std::array<std::uint8_t, 3>{0, 0, 0};
            bgr.insert(bgr.end(), {entry[2], entry[1], entry[0]});
        } else if (p.colourType == 0 || p.colourType == 4) {
            const std::uint8_t grey = Expected(s[0], p.depth);
            bgr.insert(bgr.end(), {grey, grey, grey});
        } else {
            bgr.insert(bgr.end(), {Expected(s[2], p.depth), Expected(s[1], p.depth), Expected(s[0], p.depth)});
        }
    }
    return bgr;
}

PngPicture Picture(int colourType, int depth, int width, int height, bool interlaced)
{
    PngPicture p;
    p.width = width;
    p.height = height;
    p.colourType = colourType;
    p.depth = depth;
    p.interlaced = interlaced;
    // The seed depends on colour type and depth, so each layout has its own samples and a failure
    // can be repeated. The cast makes the product a size_t from the start.
    p.samples = Samples(static_cast<std::size_t>(width) * height * p.Channels(), depth, 7u * colourType + depth);
    if (colourType == 3) {
        // One entry short of the depth's range, so the last index is past the palette.
        const int entries = std::min(256, (1 << depth) - 1);
        for (int i = 0; i < entries; ++i)
            p.palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 11 + 3)});
    }
    return p;
}

// Exceptions from ReadPng pass through and the sink is lost with them; tests that inspect the sink
// after a refusal, or need another source, call ReadPng themselves.
RecordingSink RecordPng(const std::vector<std::uint8_t>& bytes, const PixelBudget& budget = kRoomy)
{
    MemorySource source(bytes);
    RecordingSink sink;
    ReadPng(source, budget, sink);
    return sink;
}

// Pairs the colour type number of the PNG header and a bit depth with the name that the reader
// must report for them.
struct Layout {
    int colourType;
    int depth;
    const char* colour;
};

// These are all the pairs of colour type and depth that PNG allows.
const Layout kLayouts[] = {
    {0, 1, "grey"}, {0, 2, "grey"}, {0, 4, "grey"}, {0, 8, "grey"}, {0, 16, "grey"},
    {2, 8, "rgb"}, {2, 16, "rgb"},
    {3, 1, "palette"}, {3, 2, "palette"}, {3, 4, "palette"}, {3, 8, "palette"},
    {4, 8, "grey+alpha"}, {4, 16, "grey+alpha"},
    {6, 8, "rgba"}, {6, 16, "rgba"},
};

// Sizes that leave Adam7 passes partly or wholly empty, and rows that end
// inside a byte.
const std::pair<int, int> kSizes[] = {{13, 11}, {1, 1}, {1, 9}, {9, 1}, {2, 2}, {8, 8}, {17, 3}};

TEST(ReadPngTest, EveryColourTypeDepthAndInterlaceGivesTheIndependentlyComputedPixels)
{
    // Runs 15 layouts, plain and interlaced, at 7 sizes, which makes 210 files. At 1 x 1 only the
    // first of the seven Adam7 passes holds a pixel, and 13 pixels of 1 bit take two bytes with
    // three bits left over.
    for (const Layout& layout : kLayouts)
        for (const bool interlaced : {false, true})
            for (const auto& [width, height] : kSizes) {
                const PngPicture p = Picture(layout.colourType, layout.depth, width, height, interlaced);
                const std::string what = std::string(layout.colour) + " " + std::to_string(layout.depth) + " bits " +
                                         std::to_string(width) + "x" + std::to_string(height) +
                                         (interlaced ? " interlaced" : "");
                RecordingSink sink;
                try {
                    sink = RecordPng(BuildPng(p));
                } catch (const std::exception& e) {
                    // The name spells out layout, size and interlacing, since the loops give no
                    // other hint which file failed; the remaining files are still tried.
                    ADD_FAILURE() << what << ": " << e.what();
                    continue;
                }
                EXPECT_EQ(sink.begins, 1) << what;
                EXPECT_EQ(sink.info.format, PictureFormat::Png) << what;
                EXPECT_EQ(sink.info.width, width) << what;
                EXPECT_EQ(sink.info.height, height) << what;
                // The depth reported is the one in the file, although the rows hold 8 bits per
                // channel.
                EXPECT_EQ(sink.info.bitDepth, layout.depth) << what;
                EXPECT_EQ(sink.info.colour, layout.colour) << what;
                EXPECT_EQ(sink.info.interlaced, interlaced) << what;
                EXPECT_EQ(sink.rows.size(), static_cast<std::size_t>(height)) << what;
                EXPECT_EQ(sink.Pixels(), ExpectedPixels(p)) << what;
            }
}

TEST(ReadPngTest, SixteenBitSamplesRoundToNearest)
{
    // round(v * 255 / 65535): 128 is 0.498 -> 0, 129 is 0.502 -> 1, 65406 is 254.49 -> 254, 65407 -> 255.
    PngPicture p = Picture(0, 16, 4, 1, false);
    // Replaces the generated samples; the number must stay at width * height * channels, here 4 *
    // 1 * 1.
    p.samples = {128, 129, 65406, 65407};
    EXPECT_EQ(RecordPng(BuildPng(p)).Pixels(), (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1, 254, 254, 254, 255, 255, 255}));
}

TEST(ReadPngTest, NarrowGreyIsWidenedLikeRepeatedBits)
{
    PngPicture p = Picture(0, 2, 4, 1, false);
    // The factor from 2 to 8 bits is 255 / 3 = 85, which equals repeating the bits four times:
    // binary 01 becomes 01010101, or 85, and 10 becomes 10101010, or 170.
    p.samples = {0, 1, 2, 3};
    EXPECT_EQ(RecordPng(BuildPng(p)).Pixels(), (std::vector<std::uint8_t>{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
}

TEST(ReadPngTest, StreamsFromSmallPiecesAndManyChunks)
{
    const PngPicture p = Picture(2, 8, 40, 30, true);
    // Five bytes are fewer than the eight of a chunk's length and type, so even a chunk's head
    // never arrives in one piece, while the image data itself is split over many chunks.
    TrickleSource source(BuildPng(p, 97), 5);
    RecordingSink sink;
    ReadPng(source, kRoomy, sink);
    EXPECT_EQ(sink.Pixels(), ExpectedPixels(p));
}

std::vector<std::uint8_t> WithByteFlipped(std::vector<std::uint8_t> bytes, std::size_t at)
{
    // Flipping one bit always changes the byte, and at() throws if the offset lies outside the
    // file.
    bytes.at(at) ^= 0x01;
    return bytes;
}

// Where the first chunk of the given type starts.
std::size_t ChunkAt(const std::vector<std::uint8_t>& bytes, const char* type)
{
    const std::string all(bytes.begin(), bytes.end());
    // The length field occupies the four bytes before the type. The type must be present, and its
    // four letters must not turn up earlier inside another chunk's data.
    return all.find(type) - 4;
}

TEST(ReadPngTest, DamagedFilesAreRefusedWithLibspngsReason)
{
    const std::vector<std::uint8_t> good = BuildPng(Picture(2, 8, 9, 7, false));
    std::vector<std::uint8_t> zeroWidth = good;
    // The width is stored high byte first at offsets 16 to 19, after the 8-byte signature and the
    // header chunk's length and type. It is 9 here, so clearing the last byte alone makes it 0.
    zeroWidth[16 + 3] = 0;  // width 0; the header's CRC is made to fit again
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
    // Without a matching CRC the file would be refused for that and the width never tested.
    const std::uint32_t crc = png_builder::Crc(zeroWidth.data() + 12, 17);
    // Stores the CRC high byte first in the four bytes after the header's data, offsets 29 to 32.
    for (int i = 0; i < 4; ++i)
        zeroWidth[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    const std::size_t idat = ChunkAt(good, "IDAT");
    const std::size_t iend = ChunkAt(good, "IEND");

    // The offsets follow from the chunk layout: 30 lies in the header's CRC, iend - 1 is the last
    // byte of the image data's CRC, and idat + 30 is 22 bytes into its data. Each reason is a
    // libspng code whose text is looked up when messages are compared.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int reason;
    } cases[] = {
        {"bad CRC in the header", WithByteFlipped(good, 30), SPNG_ECHUNK_CRC},
        {"bad CRC in the image data", WithByteFlipped(good, iend - 1), SPNG_ECHUNK_CRC},
        // The last byte of zlib's own checksum: only the chunk's CRC finds it.
        {"a changed byte in the image data", WithByteFlipped(good, iend - 5), SPNG_ECHUNK_CRC},
        {"bad CRC at the end", WithByteFlipped(good, good.size() - 1), SPNG_ECHUNK_CRC},
        {"width 0", zeroWidth, SPNG_EWIDTH},
        {"bad signature", WithByteFlipped(good, 1), SPNG_ESIGNATURE},
        {"cut inside the header", {good.begin(), good.begin() + 20}, SPNG_IO_EOF},
        {"cut inside the image data", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 30)}, SPNG_IO_EOF},
        {"cut before the end chunk", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(iend)}, SPNG_IO_EOF},
        {"empty", {}, SPNG_IO_EOF},
    };
    for (const auto& c : cases) {
        try {
            RecordPng(c.bytes);
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), std::string("damaged PNG file: ") + spng_strerror(c.reason)) << c.what;
        }
    }
}

using Bytes = std::vector<std::uint8_t>;

// The file with the given chunks put in where the chunk of the given type starts.
Bytes WithChunksBefore(const Bytes& file, const char* type, const std::vector<Bytes>& chunks)
{
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(ChunkAt(file, type)));
    for (const Bytes& chunk : chunks)
        out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(ChunkAt(file, type)), file.end());
    return out;
}

Bytes Text(int i)
{
    // The zero byte that separates keyword and text is added as a string of length one, because a
    // zero inside the literal would end it there.
    const std::string text = "Comment" + std::string(1, '\0') + "line " + std::to_string(i) + std::string(150, 'x');
    return png_builder::ChunkBytes("tEXt", {text.begin(), text.end()});
}

// A valid zTXt chunk whose text unpacks to size bytes.
Bytes CompressedText(std::size_t size)
{
    // The keyword ends with the first zero; the second is the compression method, which must be 0
    // for zlib data.
    Bytes data{'T', 'i', 't', 'l', 'e', 0, 0};
    const Bytes packed = png_builder::Zlib(Bytes(size, 'a'));
    data.insert(data.end(), packed.begin(), packed.end());
    return png_builder::ChunkBytes("zTXt", data);
}

TEST(ReadPngTest, AncillaryChunksAreSkippedWhateverTheirNumberSizeOrPlace)
{
    const PngPicture p = Picture(3, 8, 13, 11, false);
    // The palette picture provides a PLTE chunk to insert before, and chunks of 40 bytes give the
    // reader image data in several parts.
    const Bytes plain = BuildPng(p, 40);
    std::vector<Bytes> manyTexts;
    for (int i = 0; i < 1001; ++i)
        manyTexts.push_back(Text(i));
    // Placed where libspng would refuse them: a profile and gamma after the palette.
    const Bytes iccp = png_builder::ChunkBytes("iCCP", {'x', 0, 0, 0x78, 0x01, 0x01, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1});
    const Bytes gama = png_builder::ChunkBytes("gAMA", {0, 0, 0xB1, 0x8F});
    // A lower-case first letter marks a chunk as ancillary, so a reader that does not know it may
    // skip it.
    const Bytes unknown = png_builder::ChunkBytes("prVt", Bytes(70000, 9));
    Bytes badTextCrc = Text(2);
    // The last byte of a chunk belongs to its CRC, so the text itself stays intact.
    badTextCrc.back() ^= 0x01;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"1,001 tEXt chunks", WithChunksBefore(plain, "PLTE", manyTexts)},
        {"a 10 MiB zTXt chunk", WithChunksBefore(plain, "PLTE", {CompressedText(std::size_t{10} << 20)})},
        {"a profile and gamma after the palette", WithChunksBefore(plain, "IDAT", {iccp, gama})},
        {"a private chunk of 70,000 bytes after the image data", WithChunksBefore(plain, "IEND", {unknown})},
        {"an empty private chunk", WithChunksBefore(plain, "IDAT", {png_builder::ChunkBytes("abCd", {})})},
        {"a text chunk with a bad CRC, which libspng discards too", WithChunksBefore(plain, "IDAT", {badTextCrc})},
    };
    for (const auto& c : cases) {
        // Seven bytes split each chunk's head across reads, while pieces of 1 MiB can deliver many
        // chunks at once, so skipping has to work both across pieces and within one.
        for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
            TrickleSource source(c.file, piece);
            RecordingSink sink;
            try {
                ReadPng(source, kRoomy, sink);
            } catch (const std::exception& e) {
                ADD_FAILURE() << c.what << ": " << e.what();
                continue;
            }
            EXPECT_EQ(sink.Pixels(), ExpectedPixels(p)) << c.what;
            // Skipping must read through every chunk up to the last byte of the file, not stop
            // once the pixels are complete.
            EXPECT_EQ(source.Consumed(), c.file.size()) << c.what;
        }
    }
}

TEST(ReadPngTest, ReadingStopsAtTheEndOfIend)
{
    const Bytes png = WithChunksBefore(BuildPng(Picture(2, 8, 5, 4, true)), "IDAT", {Text(1)});
    // Bytes that look like the start of another chunk follow the end chunk; they must be neither
    // parsed nor taken from the source.
    const Bytes after = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 1, 2, 3};
    Bytes file = png;
    file.insert(file.end(), after.begin(), after.end());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 16}) {
        TrickleSource source(file, piece);
        RecordingSink sink;
        ReadPng(source, kRoomy, sink);
        EXPECT_EQ(source.Consumed(), png.size()) << "pieces of " << piece;
        // Has room for one byte more than should be left, so a surplus byte would show. The resize
        // cuts it to what Read returned, which must be all 11 bytes whatever the piece size.
        Bytes rest(after.size() + 1);
        rest.resize(source.Read(rest));
        EXPECT_EQ(rest, after) << "pieces of " << piece;
    }
}

TEST(ReadPngTest, DamageInSkippedOrUnknownChunksIsRefused)
{
    const Bytes good = BuildPng(Picture(2, 8, 9, 7, false));
    // Text after the first of the image data chunks (of 40 bytes each).
    const Bytes split = BuildPng(Picture(2, 8, 9, 7, false), 40);
    Bytes between = split;
    const Bytes text = Text(0);
    // 12 bytes for length, type and CRC plus 40 of data lead to the end of the first image data
    // chunk, so the text lands exactly between two of them.
    between.insert(between.begin() + static_cast<std::ptrdiff_t>(ChunkAt(split, "IDAT") + 12 + 40), text.begin(), text.end());
    Bytes hugeLength = Text(3);
    // Sets the top bit of the length. PNG lengths may not exceed 2^31 - 1, so the length alone
    // must cause the refusal, before that much data is awaited.
    hugeLength[0] = 0x80;  // 2^31 and more
    // Carries 13 bytes of data, the same length as a PNG header chunk, so the length cannot give
    // it away and only its type shows that the header is missing.
    const Bytes headerSized = png_builder::ChunkBytes("tEXt", {'a', 0, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'});
    Bytes hugeIdat = good;
    hugeIdat[ChunkAt(good, "IDAT")] = 0x80;
    const Bytes withText = WithChunksBefore(good, "IDAT", {Text(4)});
    const std::size_t textAt = ChunkAt(withText, "tEXt");
    // Upper-case first letters make ABCD and ZZZZ critical chunks, which may not be skipped when
    // unknown. Of the two cuts inside text, textAt + 20 leaves 12 bytes of its data, and 2 before
    // IDAT leaves half of its CRC.
    const struct {
        const char* what;
        Bytes bytes;
        int reason;
    } cases[] = {
        {"an unknown critical chunk", WithChunksBefore(good, "IDAT", {png_builder::ChunkBytes("ABCD", {1, 2})}),
         SPNG_ECHUNK_UNKNOWN_CRITICAL},
        {"an unknown critical chunk after the image data", WithChunksBefore(good, "IEND", {png_builder::ChunkBytes("ZZZZ", {})}),
         SPNG_ECHUNK_UNKNOWN_CRITICAL},
        {"text between image data chunks", between, SPNG_ECHUNK_POS},
        {"a text chunk claiming 2 GiB", WithChunksBefore(good, "IDAT", {hugeLength}), SPNG_ECHUNK_STDLEN},
        {"an image data chunk claiming 2 GiB", hugeIdat, SPNG_ECHUNK_STDLEN},
        {"cut inside a text chunk", {withText.begin(), withText.begin() + static_cast<std::ptrdiff_t>(textAt + 20)}, SPNG_IO_EOF},
        {"cut inside a text chunk's CRC", {withText.begin(), withText.begin() + static_cast<std::ptrdiff_t>(ChunkAt(withText, "IDAT") - 2)},
         SPNG_IO_EOF},
        {"a text chunk before the header", WithChunksBefore(good, "IHDR", {headerSized}), SPNG_ENOIHDR},
    };
    for (const auto& c : cases) {
        try {
            RecordPng(c.bytes);
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), std::string("damaged PNG file: ") + spng_strerror(c.reason)) << c.what;
        }
    }
}

TEST(ReadPngTest, PaletteMissingIsRefused)
{
    PngPicture p = Picture(3, 8, 3, 3, false);
    // The samples keep their indices, so the picture still depends on a palette that now has no
    // entries.
    p.palette.clear();
    try {
        RecordPng(BuildPng(p));
        FAIL() << "read without a palette";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), std::string("damaged PNG file: ") + spng_strerror(SPNG_ENOPLTE));
    }
}

TEST(ReadPngTest, PicturesOverTheBudgetAreRefusedBeforeAnyRow)
{
    const std::vector<std::uint8_t> bytes = BuildPng(Picture(2, 8, 20, 10, false));
    // Each budget breaks just one limit: 200 pixels against 199, then 20 columns against 19. The
    // sink must not have been started in either case.
    const struct {
        PixelBudget budget;
        const char* message;
    } cases[] = {
        {{199, 1000}, "png picture of 20 x 10 pixels is over the limit of 199 pixels"},
        {{1000, 19}, "png picture of 20 x 10 pixels is wider than the limit of 19 pixels"},
    };
    for (const auto& c : cases) {
        MemorySource source(bytes);
        RecordingSink sink;
        try {
            ReadPng(source, c.budget, sink);
            ADD_FAILURE() << c.message << ": read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(sink.begins, 0);
    }
    // Limits met exactly are accepted.
    EXPECT_EQ(RecordPng(bytes, {200, 20}).rows.size(), 10u);
}

TEST(ReadPngTest, FailuresOfTheSourceAndTheSinkComeOutUnchanged)
{
    const std::vector<std::uint8_t> bytes = BuildPng(Picture(2, 8, 30, 20, false));
    // Fails halfway through the file, after the header has been read, and the source's own
    // exception type must reach the caller instead of a message about damage.
    TrickleSource failing(bytes, 64, bytes.size() / 2);
    RecordingSink sink;
    EXPECT_THROW(ReadPng(failing, kRoomy, sink), EReadError);

    StoppingSink stopping;
    MemorySource source(bytes);
    // The exception thrown from the sink has to travel back out through ReadPng with its type
    // intact.
    EXPECT_THROW(ReadPng(source, kRoomy, stopping), Stop);
}

}  // namespace
