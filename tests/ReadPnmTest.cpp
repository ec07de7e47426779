/*
 * Checks ReadPnm against pixels worked out independently: pictures are built in memory, read
 * through a ByteSource and collected by a sink, whose rows are compared byte by byte in Blue,
 * Green, Red order. Text, Joined and Samples make the input, Expected gives the 8-bit result, and
 * Rest shows where the reader stopped. Layouts and refusals are tried both on a MemorySource,
 * which stands for a file, and on a TrickleSource, which stands for a stream. Refusals are judged
 * by exception type, by message and by whether the sink had begun.
 */
#include "formats/ReadPnm.h"

#include "FormatTestSupport.h"
#include "PngBuilder.h"
#include "PnmBuilder.h"
#include "formats/OpenPicture.h"
#include "formats/ReadPng.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace read_pnm {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without a terminating zero, so a header meant to be cut short really ends
// with its last character.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Leaves both inputs as they were, so the same file or header can be used again without its tail.
Bytes Joined(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Samples spread over 0 .. maxval, both ends among them.
std::vector<std::uint16_t> Samples(std::size_t count, unsigned maxval, unsigned seed)
{
    std::vector<std::uint16_t> samples(count);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        // A linear congruential step that wraps modulo 2^32. The same seed gives the same samples
        // on each run, so a failure can be repeated.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits of the state are dropped because the low bits of such a generator repeat
        // in short cycles. The 24 bits left still cover the 65536 values that the largest maximum
        // needs. For maxval 15 the samples begin 15, 0 and go on with remainders of division by
        // 16.
        samples[i] = static_cast<std::uint16_t>(i == 0 ? maxval : i == 1 ? 0 : (state >> 8) % (maxval + 1));
    }
    return samples;
}

// A stored sample in 8 bits, worked out in long double.
std::uint8_t Expected(unsigned v, unsigned maxval)
{
    // Adding 0.5 before the floor rounds to the nearest value. At maxval 15 a sample of 7 gives
    // exactly 119; at maxval 1000 a sample of 2 gives 0.51 and so 1, while a sample of 1 gives
    // 0.255 and so 0. maxval must not be 0.
    return static_cast<std::uint8_t>(std::floor(v * 255.0L / maxval + 0.5L));
}

// Keeps the rows and, for a sink that wants it, the alpha beside them.
class AlphaSink final : public RowSink {
public:
    explicit AlphaSink(bool wantsAlpha) : wantsAlpha_(wantsAlpha) {}

    void Begin(const PictureInfo& i) override
    {
        // Counted instead of flagged, so that a second Begin for one picture shows as well as a
        // missing one.
        ++begins;
        info = i;
    }
    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        // The row number must equal the number of rows kept so far. A skipped, repeated or
        // misplaced row thus fails here and not as a puzzling pixel difference later.
        ASSERT_EQ(y, static_cast<int>(rows.size()));
        rows.emplace_back(bgr.begin(), bgr.end());
    }
    bool WantsAlpha() const override { return wantsAlpha_; }
    void RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> a) override
    {
        // Going through Row keeps the order check and puts the colours in the same place whichever
        // way they are delivered. alpha stays empty when only Row is called.
        Row(y, bgr);
        alpha.emplace_back(a.begin(), a.end());
    }

    int begins = 0;
    PictureInfo info;
    std::vector<Bytes> rows;
    std::vector<Bytes> alpha;

private:
    bool wantsAlpha_;
};

Bytes Rest(ByteSource& source)
{
    Bytes all, piece(5);
    // A read of 0 bytes is taken as the end. With a piece of 5 bytes, a longer tail takes several
    // reads, and just the first got bytes are kept, as the others may be left over from the read
    // before.
    for (std::size_t got; (got = source.Read(piece)) > 0;)
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

// The headers in the tables spell out 5 and 3 as text, so these constants must change together
// with them. They differ from each other so that swapped dimensions show.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// Every magic number, tuple type and kind of maximum value, and headers
// laid out as Netpbm allows (comments anywhere, any whitespace), each
// against the pixels it holds; read to its last sample, on a file and on a
// stream, and not a byte further.
TEST(ReadPnmTest, EveryLayoutGivesThePixelsItHolds)
{
    const struct {
        const char* what;
        std::string header;
        int depth;
        unsigned maxval;
        const char* colour;
    } cases[] = {
        {"PGM", "P5\n5 3\n255\n", 1, 255, "grey"},
        {"PPM", "P6\n5 3\n255\n", 3, 255, "rgb"},
        {"PPM of maximum 15, spaces only", "P6 5 3 15 ", 3, 15, "rgb"},
        {"PGM of maximum 1, tabs, CR LF and a form feed", "P5\t5\r\n3\f1\r", 1, 1, "grey"},
        {"PPM of maximum 256 with comments", "P6\n# made by hand\n5 # wide\n 3\n#high\n256\n", 3, 256, "rgb"},
        {"PPM of maximum 65535", "P6\n5 3\n65535\n", 3, 65535, "rgb"},
        {"PGM, comments against the magic and the maximum", "P5#c\n5 3 255#ends the header\n", 1, 255, "grey"},
        {"PGM of maximum 1000", "P5\n5\n3\n1000\n", 1, 1000, "grey"},
        {"PAM GRAYSCALE", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", 1, 255, "grey"},
        {"PAM BLACKANDWHITE", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", 1, 1, "grey"},
        {"PAM GRAYSCALE_ALPHA of maximum 65535",
         "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", 2, 65535, "grey+alpha"},
        {"PAM BLACKANDWHITE_ALPHA",
         "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n", 2, 1, "grey+alpha"},
        {"PAM RGB, fields in another order, comments, blank lines, CR LF",
         "P7\r\n# a comment\r\n\r\n  TUPLTYPE   RGB  \r\nMAXVAL 255\r\nDEPTH 3\r\nHEIGHT 3\r\nWIDTH 5\r\nENDHDR\r\n", 3, 255,
         "rgb"},
        {"PAM RGB_ALPHA", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 4, 255, "rgba"},
        {"PAM RGB_ALPHA of maximum 256", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 256\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 4,
         256, "rgba"},
        {"PAM of depth 1, no tuple type", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 1\nMAXVAL 15\nENDHDR\n", 1, 15, "grey"},
        {"PAM of depth 2, no tuple type", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 2\nMAXVAL 255\nENDHDR\n", 2, 255, "grey+alpha"},
        {"PAM of depth 3, no tuple type", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 3\nMAXVAL 1\nENDHDR\n", 3, 1, "rgb"},
        {"PAM of depth 4, no tuple type", "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 65535\nENDHDR\n", 4, 65535, "rgba"},
    };
    // What follows the picture on the stream: the next picture.
    const Bytes after = Text("P5\n1 1\n255\n\x7f");
    for (const auto& c : cases) {
        PnmPicture p;
        p.header = c.header;
        p.maxval = c.maxval;
        // The seed mixes depth and maximum, so a PGM and a PPM of the same maximum do not simply
        // share their numbers.
        p.samples = Samples(std::size_t{kWidth} * kHeight * c.depth, c.maxval, c.depth * 31 + c.maxval);
        // A 16-bit alpha of 1 stays above 0 though it rounds to 0.
        if (c.maxval > 255 && c.depth % 2 == 0)
            p.samples[std::size_t(c.depth) * 3 - 1] = 1;
        // The sample set to 1 above is the alpha of the third pixel: index 5 at depth 2 and index
        // 11 at depth 4.
        const Bytes file = BuildPnm(p);
        // Both kinds of source get the picture that follows, so reading past the last sample is
        // caught on a file too.
        const Bytes stream = Joined(file, after);
        Bytes bgr, alpha;
        // In the layouts listed, an even depth means that the last sample of a pixel is its alpha:
        // depth 2 is grey with alpha and depth 4 is RGB with alpha.
        const bool hasAlpha = c.depth % 2 == 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const auto sample = [&](int k) { return Expected(p.samples[std::size_t(i * c.depth + k)], c.maxval); };
            // The file stores red first and the sink takes blue first, hence samples 2, 1, 0. Grey
            // is its one sample three times over.
            if (c.depth <= 2)
                bgr.insert(bgr.end(), {sample(0), sample(0), sample(0)});
            else
                bgr.insert(bgr.end(), {sample(2), sample(1), sample(0)});
            if (hasAlpha) {
                const std::uint16_t stored = p.samples[std::size_t(i * c.depth + c.depth - 1)];
                // Only a stored 0 may become 0. A stored 1 of 65535 is 0.004 in 8 bits and would
                // round to 0, so 1 is expected instead; at maximum 256 a stored 1 rounds to 1 by
                // itself.
                alpha.push_back(stored != 0 && sample(c.depth - 1) == 0 ? 1 : sample(c.depth - 1));
            }
        }
        for (const bool trickle : {false, true}) {
            // A sink that does not want alpha must get the same colours as one that does, so alpha
            // is neither blended into them nor left between them.
            for (const bool wantsAlpha : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (trickle ? ", stream" : ", file") + (wantsAlpha ? ", alpha" : ""));
                std::unique_ptr<ByteSource> source;
                if (trickle)
                    source = std::make_unique<TrickleSource>(stream, 7);
                else
                    source = std::make_unique<MemorySource>(stream);
                AlphaSink sink(wantsAlpha);
                ASSERT_NO_THROW(ReadPnm(*source, kRoomy, sink));
                EXPECT_EQ(sink.begins, 1);
                EXPECT_EQ(sink.info.format, PictureFormat::Pnm);
                EXPECT_EQ(sink.info.width, kWidth);
                EXPECT_EQ(sink.info.height, kHeight);
                EXPECT_EQ(sink.info.colour, c.colour);
                // This is the size of a stored sample, one byte or two, and not the number of bits
                // the maximum needs: maximum 1 reports 8 and maximum 256 reports 16.
                EXPECT_EQ(sink.info.bitDepth, c.maxval > 255 ? 16 : 8);
                Bytes rows, alphas;
                for (const Bytes& row : sink.rows)
                    rows.insert(rows.end(), row.begin(), row.end());
                for (const Bytes& row : sink.alpha)
                    alphas.insert(alphas.end(), row.begin(), row.end());
                EXPECT_EQ(rows, bgr);
                EXPECT_EQ(alphas, wantsAlpha && hasAlpha ? alpha : Bytes{});
                // The remainder must be exactly the next picture. One byte too many read would
                // lose its P, and one too few would leave a sample in front of it.
                EXPECT_EQ(Rest(*source), after);
            }
        }
    }
}

// The same 16-bit samples as a PNG and as a PPM: 8 bits alike.
TEST(ReadPnmTest, SixteenBitSamplesBecomeEightBitsAsPngsDo)
{
    PngPicture png;
    png.width = 64;
    png.height = 40;
    png.depth = 16;
    // 8191 is odd, so the 7680 products stay distinct modulo 65536, and the largest, about 63
    // million, fits in 32 bits.
    for (unsigned v = 0; v < 64 * 40 * 3; ++v)
        png.samples.push_back(static_cast<std::uint16_t>(v * 8191 % 65536));  // every step of v / 257 crossed
    PnmPicture pnm;
    pnm.width = png.width;
    pnm.height = png.height;
    // 16-bit PNG samples run up to 65535, so the PPM needs the same maximum for equal numbers to
    // mean equal brightness.
    pnm.maxval = 65535;
    pnm.samples = png.samples;
    const Bytes pngFile = BuildPng(png);
    const Bytes pnmFile = BuildPnm(pnm);
    MemorySource pngSource(pngFile), pnmSource(pnmFile);
    RecordingSink fromPng, fromPnm;
    ReadPng(pngSource, kRoomy, fromPng);
    ReadPnm(pnmSource, kRoomy, fromPnm);
    EXPECT_EQ(fromPnm.Pixels(), fromPng.Pixels());
}

// Headers that are damaged or of a kind not read, and samples that break
// them, from a file and from a stream alike.
TEST(ReadPnmTest, DamagedAndRefusedPicturesSayWhy)
{
    enum Family { Damaged, NotSupported };
    const auto pam = [](const std::string& fields) { return "P7\n" + fields + "ENDHDR\n"; };
    const auto withSamples = [](const std::string& header, unsigned maxval, std::size_t count, std::size_t at,
                                std::uint16_t bad) {
        PnmPicture p;
        p.header = header;
        p.maxval = maxval;
        p.samples.assign(count, static_cast<std::uint16_t>(maxval));
        // The other samples sit exactly at the maximum, which is allowed, so this one alone causes
        // the refusal. The messages count rows from 1: index 7 with 5 samples a row lies in row 2,
        // and index 44 with 15 samples a row lies in row 3.
        p.samples[at] = bad;
        return BuildPnm(p);
    };
    const Bytes ppm = Text("P6\n5 3\n255\n");
    // 5 x 3 pixels of 3 bytes need 45 bytes, so 40 run out within the last row.
    Bytes cut = Joined(ppm, Bytes(40, 9));
    PnmPicture wide;
    wide.width = 5;
    wide.height = 3;
    wide.maxval = 65535;
    wide.samples.assign(45, 300);
    Bytes wideCut = BuildPnm(wide);
    // 45 samples of two bytes make 90, and dropping one byte leaves the last sample half there.
    wideCut.pop_back();
    std::string comments = "P7\n";
    // 1000 lines of 12 bytes go well past the 4096 allowed, though no single line is long. The
    // limit therefore has to count the header as a whole.
    for (int i = 0; i < 1000; ++i)
        comments += "# a comment\n";
    const struct {
        const char* what;
        Bytes bytes;
        Family family;
        const char* says;
        bool beforeRows;  // refused before the sink's Begin
    } cases[] = {
        {"header cut short", Text("P6\n5 3\n"), Damaged, "damaged PNM file: its header is cut short", true},
        {"endless whitespace", Text("P6\n" + std::string(5000, ' ')), Damaged,
         "damaged PNM file: its header does not end within 4096 bytes", true},
        {"an endless comment", Text("P6\n#" + std::string(5000, 'x')), Damaged,
         "damaged PNM file: its header does not end within 4096 bytes", true},
        {"endless PAM comment lines", Text(comments), Damaged,
         "damaged PNM file: its header does not end within 4096 bytes", true},
        {"no pixels", Text("P6\n0 3\n255\n"), Damaged, "damaged PNM file: its picture of 0 x 3 pixels has none", true},
        {"maximum 0", Text("P5\n5 3\n0\n"), Damaged, "damaged PNM file: its maximum value is 0", true},
        {"maximum 65536", Text("P5\n5 3\n65536\n"), Damaged, "damaged PNM file: its maximum value is more than 65535", true},
        {"height not a number", Text("P6\n5 x 255\n"), Damaged, "damaged PNM file: its height is not a number", true},
        {"width past 2^31 - 1", Text("P6\n2147483648 1 255\n"), Damaged,
         "damaged PNM file: its width is more than 2147483647", true},
        {"maximum run into the samples", Text("P6\n5 3\n255x"), Damaged,
         "damaged PNM file: its maximum value is not followed by whitespace", true},
        {"PAM without DEPTH", Text(pam("WIDTH 5\nHEIGHT 3\nMAXVAL 255\n")), Damaged,
         "damaged PNM file: its header has no DEPTH", true},
        {"PAM of depth 0", Text(pam("WIDTH 5\nHEIGHT 3\nDEPTH 0\nMAXVAL 255\n")), Damaged,
         "damaged PNM file: its depth is 0", true},
        {"PAM with an unknown field", Text(pam("WIDTH 5\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nCOLOURS 3\n")), Damaged,
         "damaged PNM file: its header has an unknown field \"COLOURS\"", true},
        {"PAM width in words", Text(pam("WIDTH five\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\n")), Damaged,
         "damaged PNM file: its WIDTH is not a number", true},
        {"PAM of tuple type CMYK", Text(pam("WIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n")), NotSupported,
         "PAM pictures of tuple type \"CMYK\" are not supported", true},
        {"PAM of depth 5", Text(pam("WIDTH 5\nHEIGHT 3\nDEPTH 5\nMAXVAL 255\n")), NotSupported,
         "PAM pictures of depth 5 are not supported", true},
        {"PAM RGB of depth 4", Text(pam("WIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\n")), NotSupported,
         "PAM pictures of tuple type RGB and depth 4 are not supported", true},
        {"a one-byte sample above the maximum", withSamples("P5\n5 3\n15\n", 15, 15, 7, 16), Damaged,
         "damaged PNM file: row 2 holds a sample above the maximum value 15", false},
        {"a two-byte sample above the maximum", withSamples("P6\n5 3\n1000\n", 1000, 45, 44, 1001), Damaged,
         "damaged PNM file: row 3 holds a sample above the maximum value 1000", false},
        {"pixel data cut short", cut, Damaged, "damaged PNM file: pixel data cut short (40 of 45 bytes)", false},
        {"two-byte samples cut short", wideCut, Damaged, "damaged PNM file: pixel data cut short (89 of 90 bytes)", false},
    };
    for (const auto& c : cases) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (stream ? ", stream" : ", file"));
            std::unique_ptr<ByteSource> source;
            if (stream)
                source = std::make_unique<TrickleSource>(c.bytes, 3);
            else
                source = std::make_unique<MemorySource>(c.bytes);
            RecordingSink sink;
            try {
                ReadPnm(*source, kRoomy, sink);
                ADD_FAILURE() << "read";
            } catch (const EDamaged& e) {
                // The type caught and the family in the table must agree, so the right message in
                // the wrong exception fails too.
                EXPECT_EQ(c.family, Damaged);
                EXPECT_EQ(e.Message(), c.says);
            } catch (const ENotSupported& e) {
                EXPECT_EQ(c.family, NotSupported);
                EXPECT_EQ(e.Message(), c.says);
            }
            // Nothing is asked of the other cases, since a bad sample or a missing byte may come
            // to light after rows have gone to the sink.
            if (c.beforeRows) {
                EXPECT_EQ(sink.begins, 0);
            }
        }
    }
}

// A few bytes claiming 16384 x 16384 pixels (768 MiB of samples, or 2 GiB
// at 16 bits with alpha): a file is refused by its size before anything is
// allocated, a stream when it ends, having held a row at a time. One pixel
// more is over the pixel budget from the header alone.
TEST(ReadPnmTest, ABombIsRefusedHoldingARowAtMost)
{
    // Both headers claim 268435456 pixels, exactly the pixel limit, so the missing data has to
    // stop them and not the pixel budget. At 3 and 8 bytes a pixel that makes the byte counts in
    // the messages.
    const Bytes bombs[] = {
        Text("P6\n16384 16384\n255\n"),
        Text("P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
    };
    const char* says[] = {"damaged PNM file: pixel data cut short (0 of 805306368 bytes)",
                          "damaged PNM file: pixel data cut short (0 of 2147483648 bytes)"};
    // A stored row of 8 bytes a pixel, and its colours and alpha.
    MemoryBudget memory(16384 * (8 + 4) + 4096);
    // The width limit of 1048576 is far above 16384, so width is not what refuses these pictures.
    const PixelBudget budget{kDefaultMaxPixels, 1u << 20, &memory};
    for (std::size_t i = 0; i < 2; ++i) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (stream ? ", stream" : ", file"));
            std::unique_ptr<ByteSource> source;
            if (stream)
                source = std::make_unique<TrickleSource>(bombs[i], 1000);
            else
                source = std::make_unique<MemorySource>(bombs[i]);
            PictureInput input(std::move(source));
            TExactCounts counts(Channel::Blue, Channel::Green);
            try {
                CountPicture(input, budget, counts, true);
                ADD_FAILURE() << "read";
            } catch (const EDamaged& e) {
                EXPECT_EQ(e.Message(), says[i]);
            }
            // input and counts are still alive here, so the reading itself must have given back
            // what it reserved when it threw.
            EXPECT_EQ(memory.Held(), 0u);
        }
    }
    // The row is reserved: a memory budget without room for it refuses the
    // stream, while the file is judged by its size first.
    MemoryBudget small(16384 * 3);
    for (const bool stream : {false, true}) {
        std::unique_ptr<ByteSource> source;
        if (stream)
            source = std::make_unique<TrickleSource>(bombs[0], 1000);
        else
            source = std::make_unique<MemorySource>(bombs[0]);
        PictureInput input(std::move(source));
        TExactCounts counts(Channel::Blue, Channel::Green);
        try {
            CountPicture(input, {kDefaultMaxPixels, 1u << 20, &small}, counts);
            ADD_FAILURE() << "read";
        } catch (const EOverBudget& e) {
            // The source alone decides which handler is right: the stream must run out of memory
            // budget, and the file must be found too short before any row is reserved.
            EXPECT_TRUE(stream) << e.Message();
            EXPECT_EQ(e.Kind(), BudgetKind::Memory) << e.Message();
        } catch (const EDamaged& e) {
            EXPECT_FALSE(stream) << e.Message();
        }
    }

    // One column more than the bombs makes 268451840 pixels, 16384 over the limit.
    const Bytes overHeader = Text("P5\n16385 16384\n255\n");
    MemorySource over(overHeader);
    RecordingSink sink;
    try {
        ReadPnm(over, kDefaultBudget, sink);
        ADD_FAILURE() << "read";
    } catch (const EOverBudget& e) {
        EXPECT_EQ(e.Message(), "pnm picture of 16385 x 16384 pixels is over the limit of 268435456 pixels");
    }
    EXPECT_EQ(sink.begins, 0);
}

}  // namespace read_pnm
}  // namespace
