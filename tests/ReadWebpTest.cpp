#include "formats/ReadWebp.h"

#include "FormatTestSupport.h"
#include "TestPaths.h"
#include "WebpTestSupport.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Set, libwebp's start-up checks answer as a libwebp other than the one the
// program was built with answers.
bool gOtherLibwebp = false;

template <typename Init>
Init Libwebps(const char* name)
{
    return reinterpret_cast<Init>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Defined here, these are the ones the reader calls; unset, they hand on to libwebp's own.
extern "C" int WebPInitDecoderConfigInternal(WebPDecoderConfig* config, int version)
{
    using Init = int (*)(WebPDecoderConfig*, int);
    static const Init own = Libwebps<Init>("WebPInitDecoderConfigInternal");
    return gOtherLibwebp ? 0 : own(config, version);
}

extern "C" int WebPAnimDecoderOptionsInitInternal(WebPAnimDecoderOptions* options, int version)
{
    using Init = int (*)(WebPAnimDecoderOptions*, int);
    static const Init own = Libwebps<Init>("WebPAnimDecoderOptionsInitInternal");
    return gOtherLibwebp ? 0 : own(options, version);
}

namespace {


RecordingSink RecordWebp(ByteSource& source, const PixelBudget& budget = kRoomy)
{
    RecordingSink sink;
    ReadWebp(source, budget, sink);
    return sink;
}

Bytes Joined(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A file whose RIFF header says it is `delta` bytes longer than it is.
Bytes WithRiffSizeOff(Bytes file, std::int64_t delta)
{
    PutLe32(file, 4, static_cast<std::uint32_t>(static_cast<std::int64_t>(file.size()) - 8 + delta));
    return file;
}

// An extended file's first chunk alone: a canvas of width x height and the
// given flags, nothing to decode.
Bytes Vp8xOnly(std::uint32_t width, std::uint32_t height, std::uint8_t flags)
{
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0, 0, 0};
    for (const std::uint32_t side : {width - 1, height - 1})
        for (int i = 0; i < 3; ++i)
            file.push_back(static_cast<std::uint8_t>(side >> (8 * i)));
    PutLe32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
    return file;
}

// Each read a second time in pieces of 5 bytes, as from a pipe: the same.
void ExpectReadsAs(const char* what, const Bytes& file, int width, int height, const char* colour, const Bytes& pixels)
{
    for (const bool stream : {false, true}) {
        const std::string how = std::string(what) + (stream ? " (stream)" : "");
        RecordingSink sink;
        try {
            TrickleSource trickle(file, 5);
            MemorySource memory(file);
            sink = stream ? RecordWebp(trickle) : RecordWebp(memory);
        } catch (const std::exception& e) {
            ADD_FAILURE() << how << ": " << e.what();
            continue;
        }
        EXPECT_EQ(sink.begins, 1) << how;
        EXPECT_EQ(sink.info.format, PictureFormat::Webp) << how;
        EXPECT_EQ(sink.info.width, width) << how;
        EXPECT_EQ(sink.info.height, height) << how;
        EXPECT_EQ(sink.info.bitDepth, 8) << how;
        EXPECT_EQ(sink.info.colour, colour) << how;
        EXPECT_FALSE(sink.info.interlaced) << how;
        EXPECT_EQ(sink.Pixels(), pixels) << how;
    }
}

TEST(ReadWebpTest, StillPicturesGiveTheirColoursAsLibwebpDecodesThem)
{
    const struct {
        const char* what;
        int width, height, channels;
        bool lossless;
    } cases[] = {
        {"lossless", 37, 23, 3, true},
        {"lossless with alpha", 37, 23, 4, true},
        {"lossy", 37, 23, 3, false},
        {"lossy with alpha (extended, ALPH chunk)", 37, 23, 4, false},
        {"lossless one pixel", 1, 1, 3, true},
        {"lossy one pixel", 1, 1, 3, false},
        {"lossless one row", 70, 1, 3, true},
        {"lossy one column", 1, 70, 3, false},
    };
    for (const auto& c : cases) {
        const Bytes input = WebpTestPixels(c.width, c.height, c.channels, 3);
        const Bytes file = EncodeWebp(input, c.width, c.height, c.channels, c.lossless);
        // Lossless against what went in, alpha dropped rather than composited.
        const Bytes expected = !c.lossless ? PlainDecodeWebp(file) : c.channels == 4 ? WithoutAlpha(input) : input;
        ExpectReadsAs(c.what, file, c.width, c.height, c.channels == 4 ? "rgba" : "rgb", expected);
    }
}

// An extended file whose canvas is told by its first chunk, though a colour
// profile larger than the first piece read comes before the picture.
TEST(ReadWebpTest, AnExtendedFileIsToldByItsFirstChunkWhateverPrecedesThePicture)
{
    const Bytes input = WebpTestPixels(19, 11, 3, 5);
    const Bytes still = EncodeWebp(input, 19, 11, 3, true);
    const Bytes file = WithProfile(still, Bytes(100000, 0x5A));
    ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8X");
    ExpectReadsAs("profile first", file, 19, 11, "rgb", input);
}

TEST(ReadWebpTest, AnAnimationGivesItsFirstFrameOnTheCanvas)
{
    const Bytes first = WebpTestPixels(16, 12, 4, 7);
    const Bytes second = WebpTestPixels(16, 12, 4, 8);
    ExpectReadsAs("whole-canvas frames", EncodeAnimation({first, second}, 16, 12), 16, 12, "rgba", WithoutAlpha(first));

    // A first frame smaller than the canvas, at an offset: the rest of the
    // canvas is transparent black, and not the background colour the file names.
    const Bytes small = WebpTestPixels(6, 4, 4, 9);
    const Bytes frame = EncodeWebp(small, 6, 4, 4, true);
    const Bytes other = EncodeWebp(WebpTestPixels(10, 8, 4, 10), 10, 8, 4, true);
    Bytes expected(3 * 10 * 8, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                expected[3 * ((y + 2) * 10 + x + 4) + c] = small[4 * (y * 6 + x) + c];
    ExpectReadsAs("framed at (4, 2)", MuxAnimation({{frame, 4, 2}, {other, 0, 0}}, 10, 8), 10, 8, "rgba", expected);
}

// The file's RIFF size is its extent: on a stream, what follows stays.
TEST(ReadWebpTest, AStreamIsReadToTheRiffExtentAndNoFurther)
{
    const Bytes after = {'R', 'I', 'F', 'F', 't', 'a', 'i', 'l'};
    const Bytes lossless = EncodeWebp(WebpTestPixels(9, 7, 3, 1), 9, 7, 3, true);
    const Bytes lossy = EncodeWebp(WebpTestPixels(9, 7, 3, 1), 9, 7, 3, false);
    const Bytes animation = EncodeAnimation({WebpTestPixels(8, 8, 4, 1), WebpTestPixels(8, 8, 4, 2)}, 8, 8);
    // An odd RIFF size, as a writer that left out the pad byte after a last
    // chunk of odd length gives: the byte after it is taken as the pad.
    const Bytes odd = WithRiffSizeOff(Joined(lossless, {'X', 'T', 'R', 'A', 1, 0, 0, 0, 'x'}), 0);
    ASSERT_EQ((odd.size() - 8) % 2, 1u);
    const struct {
        const char* what;
        Bytes file;
        Bytes stays;
    } cases[] = {
        {"lossless", lossless, after},
        {"lossy", lossy, after},
        {"animation", animation, after},
        {"odd size, its pad byte there", Joined(odd, {0}), after},
        {"odd size, its pad byte missing at the end", odd, {}},
    };
    for (const auto& c : cases) {
        TrickleSource stream(Joined(c.file, c.stays), 3);
        RecordingSink sink;
        try {
            sink = RecordWebp(stream);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
            continue;
        }
        EXPECT_EQ(sink.rows.size(), sink.info.height) << c.what;
        EXPECT_EQ(stream.Consumed(), c.file.size()) << c.what;
        Bytes rest(100);
        rest.resize(stream.Read(rest));
        EXPECT_EQ(rest, c.stays) << c.what;
    }
}

TEST(ReadWebpTest, DamagedFilesAreRefusedBeforeAnyRow)
{
    const Bytes lossless = EncodeWebp(WebpTestPixels(21, 13, 3, 2), 21, 13, 3, true);
    const Bytes lossy = EncodeWebp(WebpTestPixels(21, 13, 3, 2), 21, 13, 3, false);
    Bytes notRiff = lossless;
    notRiff[0] = 'X';
    Bytes notWebp = lossless;
    notWebp[11] = 'Q';
    Bytes badSignature = lossless;  // the VP8L chunk's first byte, 0x2F
    ASSERT_EQ(badSignature[20], 0x2F);
    badSignature[20] = 0x2E;
    Bytes badLossyTag = lossy;  // the VP8 frame's start code 9D 01 2A
    ASSERT_EQ(badLossyTag[23], 0x9D);
    badLossyTag[24] = 0x02;
    Bytes garbled = lossless;
    for (std::size_t i = 30; i < garbled.size(); ++i)
        garbled[i] = static_cast<std::uint8_t>(i * 97);
    Bytes shortVp8x = Vp8xOnly(4, 4, 0);
    shortVp8x[16] = 9;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"RIFF header cut short", Bytes(lossless.begin(), lossless.begin() + 8)},
        {"not RIFF", notRiff},
        {"RIFF but not WEBP", notWebp},
        {"RIFF size too small for a chunk", WithRiffSizeOff(Bytes(lossless.begin(), lossless.begin() + 12), 4)},
        {"RIFF size far beyond the data", WithRiffSizeOff(lossless, 100000)},
        {"RIFF size one byte past the data", WithRiffSizeOff(lossless, 2)},
        {"RIFF size short of the picture", WithRiffSizeOff(lossless, -8)},
        {"lossless signature", badSignature},
        {"lossy start code", badLossyTag},
        {"lossless data garbled", garbled},
        {"extended, nothing to decode", Vp8xOnly(4, 4, 0)},
        {"VP8X chunk too small", shortVp8x},
        {"animated, no frames", Vp8xOnly(4, 4, 0x02)},
    };
    for (const auto& c : cases) {
        for (const bool stream : {false, true}) {
            const std::string how = std::string(c.what) + (stream ? " (stream)" : "");
            MemorySource memory(c.file);
            TrickleSource trickle(c.file, 7);
            RecordingSink sink;
            try {
                ReadWebp(stream ? static_cast<ByteSource&>(trickle) : memory, kRoomy, sink);
                ADD_FAILURE() << how << ": read";
            } catch (const EDamaged& e) {
                EXPECT_TRUE(e.Message().starts_with("damaged WebP file: ")) << how << ": " << e.Message();
            } catch (const std::exception& e) {
                ADD_FAILURE() << how << ": " << e.what();
            }
            EXPECT_TRUE(sink.rows.empty()) << how;
        }
    }
}

// Whatever byte a file ends at, it is refused as cut short, never read as
// a smaller picture or with made-up rows.
TEST(ReadWebpTest, EveryCutIsRefusedAsDamaged)
{
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"lossless", EncodeWebp(WebpTestPixels(13, 9, 3, 4), 13, 9, 3, true)},
        {"lossy with alpha", EncodeWebp(WebpTestPixels(13, 9, 4, 4), 13, 9, 4, false)},
        {"animation", EncodeAnimation({WebpTestPixels(6, 6, 4, 1), WebpTestPixels(6, 6, 4, 2)}, 6, 6)},
    };
    for (const auto& c : cases)
        for (std::size_t size = 0; size < c.file.size(); ++size) {
            const Bytes cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(size));
            RecordingSink sink;
            MemorySource source(cut);
            EXPECT_THROW(ReadWebp(source, kRoomy, sink), EDamaged) << c.what << " cut to " << size;
            EXPECT_TRUE(sink.rows.empty()) << c.what << " cut to " << size;
        }
}

TEST(ReadWebpTest, TheBudgetIsCheckedOnTheHeaderBeforeThePixels)
{
    const Bytes lossless = EncodeWebp(WebpTestPixels(30, 20, 3, 6), 30, 20, 3, true);
    const Bytes lossy = EncodeWebp(WebpTestPixels(30, 20, 3, 6), 30, 20, 3, false);
    const Bytes animation = EncodeAnimation({WebpTestPixels(30, 20, 4, 1), WebpTestPixels(30, 20, 4, 2)}, 30, 20);
    const struct {
        const char* what;
        PixelBudget budget;
        bool over;
    } budgets[] = {
        {"at the limit", {600, 30}, false},
        {"a pixel below", {599, 30}, true},
        {"a pixel above", {601, 31}, false},
        {"a row a pixel too wide", {600, 29}, true},
    };
    for (const auto& [kind, file] : {std::pair{"lossless", lossless}, {"lossy", lossy}, {"animation", animation}})
        for (const auto& b : budgets) {
            const std::string how = std::string(kind) + " " + b.what;
            RecordingSink sink;
            MemorySource source(file);
            if (b.over) {
                EXPECT_THROW(ReadWebp(source, b.budget, sink), EOverBudget) << how;
                EXPECT_EQ(sink.begins, 0) << how;
            } else {
                EXPECT_NO_THROW(ReadWebp(source, b.budget, sink)) << how;
                EXPECT_EQ(sink.rows.size(), 20u) << how;
            }
        }
}

// A few bytes claiming a canvas past the default budget, or a file past what
// a picture within the budget can take: refused without reading on.
TEST(ReadWebpTest, HugeClaimsAreRefusedFromTheHeaderAlone)
{
    const Bytes huge = Vp8xOnly(16385, 16384, 0);  // one row more than 2^28 pixels
    TrickleSource stream(Joined(huge, Bytes(1000, 0)), 7);
    EXPECT_THROW(RecordWebp(stream, kDefaultBudget), EOverBudget);
    EXPECT_EQ(stream.Consumed(), huge.size());

    const Bytes wide = Vp8xOnly(1u << 24, 1, 0);
    MemorySource wideSource(wide);
    EXPECT_THROW(RecordWebp(wideSource, kDefaultBudget), EOverBudget);

    // A RIFF size of 4 GiB: a still picture of 5 x 5 pixels holds no such
    // file, which is refused from the header; an animation's frames have no
    // bound but the memory budget, which 4 GiB is far past.
    const Bytes lossless = EncodeWebp(WebpTestPixels(5, 5, 3, 1), 5, 5, 3, true);
    const Bytes claim = WithRiffSizeOff(Bytes(lossless.begin(), lossless.begin() + 40), 0xFFFFFFF0LL - 32);
    TrickleSource cut(Joined(claim, Bytes(100000, 0)), 7);
    EXPECT_THROW(RecordWebp(cut, kDefaultBudget), EDamaged);
    EXPECT_LE(cut.Consumed(), 1u << 16);
    const Bytes animation = WithRiffSizeOff(Vp8xOnly(5, 5, 0x02), 0xFFFFFFF0LL - 18);
    TrickleSource refused(Joined(animation, Bytes(100000, 0)), 7);
    try {
        RecordWebp(refused, kDefaultBudget);
        ADD_FAILURE() << "an animation of 4 GiB was read";
    } catch (const EOverBudget& e) {
        EXPECT_EQ(e.Kind(), BudgetKind::Memory) << e.Message();
    }
    EXPECT_LE(refused.Consumed(), 1u << 16);
}

TEST(ReadWebpTest, FailuresOfTheSourceAndTheSinkComeOutUnchanged)
{
    const Bytes still = EncodeWebp(WebpTestPixels(8, 8, 3, 1), 8, 8, 3, true);
    const Bytes animation = EncodeAnimation({WebpTestPixels(8, 8, 4, 1), WebpTestPixels(8, 8, 4, 2)}, 8, 8);
    for (const auto& [what, file] : {std::pair{"still", still}, {"animation", animation}}) {
        for (const std::size_t failAt : {std::size_t{4}, std::size_t{20}, file.size() - 1}) {
            TrickleSource failing(file, 3, failAt);
            RecordingSink sink;
            EXPECT_THROW(ReadWebp(failing, kRoomy, sink), EReadError) << what << " failing at " << failAt;
        }
        MemorySource source(file);
        StoppingSink stopping;
        EXPECT_THROW(ReadWebp(source, kRoomy, stopping), Stop) << what;
    }
}

// Linked against another libwebp, the reader can read no WebP picture: it
// says so as not supported, the family a caller tells such refusals by.
TEST(ReadWebpTest, AnotherLibwebpThanTheOneBuiltWithIsNotSupported)
{
    const Bytes still = EncodeWebp(WebpTestPixels(8, 8, 3, 1), 8, 8, 3, true);
    const Bytes animation = EncodeAnimation({WebpTestPixels(8, 8, 4, 1), WebpTestPixels(8, 8, 4, 2)}, 8, 8);
    for (const auto& [what, file] : {std::pair{"still", still}, {"animation", animation}}) {
        gOtherLibwebp = true;
        try {
            MemorySource source(file);
            RecordWebp(source);
            ADD_FAILURE() << what << ": read";
        } catch (const ENotSupported& e) {
            EXPECT_EQ(e.Message(), "the WebP library does not match the one the program was built with") << what;
        } catch (const Exception& e) {
            ADD_FAILURE() << what << ": refused outside the not-supported family: " << e.Message();
        }
        gOtherLibwebp = false;
        MemorySource source(file);
        EXPECT_NO_THROW(RecordWebp(source)) << what << ": libwebp's own checks";
    }
}

// Each kept fuzz seed still reaches the path it was made for; a seed without
// a row here fails, so a new one gets one.
TEST(ReadWebpTest, SeedsReadToTheirExpectedOutcome)
{
    const std::map<std::string, const char*> outcomes = {
        {"lossy.webp", "13 x 9 rgb"},
        {"lossless.webp", "13 x 9 rgb"},
        {"lossy-alpha.webp", "13 x 9 rgba"},
        {"lossless-alpha.webp", "13 x 9 rgba"},
        {"animated.webp", "8 x 6 rgba"},
        {"animated-offset.webp", "8 x 6 rgba"},
        {"extended-profile.webp", "13 x 9 rgb"},
        {"cut-short.webp", "damaged WebP file: cut short"},
    };
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TestDataDir()) / "fuzz-seeds-webp")) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string outcome;
        try {
            MemorySource source(file);
            const RecordingSink sink = RecordWebp(source);
            outcome = std::to_string(sink.info.width) + " x " + std::to_string(sink.info.height) + " " + sink.info.colour;
        } catch (const Exception& e) {
            outcome = e.Message();
        }
        ASSERT_TRUE(outcomes.contains(name)) << name << " has no expected outcome; it reads to: " << outcome;
        EXPECT_EQ(outcome, outcomes.at(name)) << name;
        ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(outcomes.size()));
}

}  // namespace
