#include "formats/ReadJpeg.h"

#include "FormatTestSupport.h"
#include "JpegTestSupport.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr PixelBudget kRoomy{std::uint64_t{1} << 24, 1u << 16};

RecordingSink Read(const std::vector<std::uint8_t>& bytes, const PixelBudget& budget = kRoomy)
{
    MemorySource source(bytes);
    RecordingSink sink;
    ReadJpeg(source, budget, sink);
    return sink;
}

// The plain decode in Blue, Green, Red.
std::vector<std::uint8_t> ExpectedPixels(const std::vector<std::uint8_t>& file)
{
    int components = 0;
    const std::vector<std::uint8_t> plain = PlainDecode(file, components);
    std::vector<std::uint8_t> bgr;
    for (std::size_t i = 0; i < plain.size(); i += components) {
        if (components == 1)
            bgr.insert(bgr.end(), {plain[i], plain[i], plain[i]});
        else
            bgr.insert(bgr.end(), {plain[i + 2], plain[i + 1], plain[i]});
    }
    return bgr;
}

TEST(ReadJpegTest, GreyAndColourJpegsGiveLibjpegsOwnDecode)
{
    const struct {
        const char* what;
        JpegRecipe recipe;
        const char* colour;
    } cases[] = {
        {"grey", {37, 23, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1}, "grey"},
        {"YCbCr 4:2:0", {37, 23, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
        {"YCbCr 4:2:2", {37, 23, JCS_RGB, JCS_YCbCr, 2, 1}, "ycbcr"},
        {"YCbCr 4:4:4", {37, 23, JCS_RGB, JCS_YCbCr, 1, 1}, "ycbcr"},
        {"YCbCr 4:4:0", {37, 23, JCS_RGB, JCS_YCbCr, 1, 2}, "ycbcr"},
        {"stored as RGB", {37, 23, JCS_RGB, JCS_RGB, 1, 1}, "rgb"},
        {"progressive", {37, 23, JCS_RGB, JCS_YCbCr, 2, 2, true}, "ycbcr"},
        {"progressive grey", {37, 23, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true}, "grey"},
        {"restart markers", {37, 23, JCS_RGB, JCS_YCbCr, 2, 2, false, 1}, "ycbcr"},
        {"one pixel", {1, 1, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
        {"one row", {70, 1, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
        {"one column", {1, 70, JCS_RGB, JCS_YCbCr, 2, 2}, "ycbcr"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> file = MakeJpeg(c.recipe);
        RecordingSink sink;
        try {
            sink = Read(file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
            continue;
        }
        EXPECT_EQ(sink.begins, 1) << c.what;
        EXPECT_EQ(sink.info.format, PictureFormat::Jpeg) << c.what;
        EXPECT_EQ(sink.info.width, c.recipe.width) << c.what;
        EXPECT_EQ(sink.info.height, c.recipe.height) << c.what;
        EXPECT_EQ(sink.info.bitDepth, 8) << c.what;
        EXPECT_EQ(sink.info.colour, c.colour) << c.what;
        EXPECT_EQ(sink.info.interlaced, c.recipe.progressive) << c.what;
        EXPECT_EQ(sink.Pixels(), ExpectedPixels(file)) << c.what;
    }
}

TEST(ReadJpegTest, ReadsFromAPipeInPieces)
{
    const std::vector<std::uint8_t> file = MakeJpeg({300, 200, JCS_RGB, JCS_YCbCr, 2, 2, true});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < file.size(); at += 1000)
            if (write(fds[1], file.data() + at, std::min<std::size_t>(1000, file.size() - at)) < 0)
                break;
        close(fds[1]);
    });
    FileSource source(fds[0], FileSource::Stream{});
    RecordingSink sink;
    EXPECT_NO_THROW(ReadJpeg(source, kRoomy, sink));
    writer.join();
    close(fds[0]);
    EXPECT_EQ(sink.Pixels(), ExpectedPixels(file));
}

void ExpectRefused(const char* what, const std::vector<std::uint8_t>& bytes, const std::string& message)
{
    try {
        Read(bytes);
        ADD_FAILURE() << what << ": read without complaint";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), message) << what;
    }
}

TEST(ReadJpegTest, DamagedFilesAreRefusedWithLibjpegsMessage)
{
    const std::vector<std::uint8_t> good = MakeJpeg({37, 23, JCS_RGB, JCS_YCbCr, 2, 2});
    const std::vector<std::uint8_t> progressive = MakeJpeg({37, 23, JCS_RGB, JCS_YCbCr, 2, 2, true});
    // The frame header claiming 12-bit samples, which this build does not decode.
    std::vector<std::uint8_t> twelveBit = good;
    for (std::size_t i = 0; i + 4 < twelveBit.size(); ++i)
        if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
            twelveBit[i + 4] = 12;
            break;
        }
    ExpectRefused("cut inside the data", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)},
                  "damaged JPEG file: Premature end of input file");
    ExpectRefused("cut before the end marker", {good.begin(), good.end() - 2}, "damaged JPEG file: Premature end of input file");
    ExpectRefused("progressive, cut", {progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() / 2)},
                  "damaged JPEG file: Premature end of input file");
    ExpectRefused("cut inside the header", {good.begin(), good.begin() + 30}, "damaged JPEG file: Premature end of input file");
    ExpectRefused("only the start marker", {0xFF, 0xD8}, "damaged JPEG file: Premature end of input file");
    ExpectRefused("empty", {}, "damaged JPEG file: Empty input file");
    ExpectRefused("not a JPEG", {'B', 'M', 0, 0}, "damaged JPEG file: Not a JPEG file: starts with 0x42 0x4d");
    ExpectRefused("12-bit samples", twelveBit, "damaged JPEG file: Unsupported JPEG data precision 12");
}

TEST(ReadJpegTest, CmykAndYcckAreRefusedWithAClearReason)
{
    ExpectRefused("CMYK", MakeJpeg({16, 16, JCS_CMYK, JCS_CMYK, 1, 1}), "JPEG in CMYK colours is not supported");
    ExpectRefused("YCCK", MakeJpeg({16, 16, JCS_CMYK, JCS_YCCK, 2, 2}), "JPEG in YCCK colours is not supported");
}

TEST(ReadJpegTest, PicturesOverTheBudgetAreRefusedBeforeAnyRow)
{
    const std::vector<std::uint8_t> file = MakeJpeg({20, 10, JCS_RGB, JCS_YCbCr, 2, 2});
    MemorySource source(file);
    RecordingSink sink;
    try {
        ReadJpeg(source, {199, 1000}, sink);
        FAIL() << "read";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "jpeg picture of 20 x 10 pixels is over the limit of 199 pixels");
    }
    EXPECT_EQ(sink.begins, 0);
    EXPECT_EQ(Read(file, {200, 20}).rows.size(), 10u);
}

TEST(ReadJpegTest, FailuresOfTheSourceAndTheSinkComeOutUnchanged)
{
    const std::vector<std::uint8_t> file = MakeJpeg({64, 64, JCS_RGB, JCS_YCbCr, 2, 2});
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{100}, file.size() / 2}) {
        TrickleSource failing(file, 50, failAt);
        RecordingSink sink;
        EXPECT_THROW(ReadJpeg(failing, kRoomy, sink), EReadError) << "failing at " << failAt;
    }

    StoppingSink stopping;
    MemorySource source(file);
    EXPECT_THROW(ReadJpeg(source, kRoomy, stopping), Stop);
}

}  // namespace
