// The preview's reader against the window's reader: its pixels are the
// sampling of the fully read and converted picture, and a file that claims
// a huge picture is previewed without memory for the picture.
#include "Noise.h"
#include "SeedFiles.h"
#include "BmpBuilder.h"
#include "BmpTestSupport.h"
#include "FileHelpers.h"
#include "TempDir.h"

#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/ReadBmpPreview.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// What the preview's reader hands on: the picture's size, and the preview.
struct TPreview {
    // The full picture's size, taken from what ReadBmpPreview returns; the preview's own size is
    // in sampling.
    int pictureWidth = 0;
    int pictureHeight = 0;
    // The sink sets nothing here but width and height, so the tests take SourceRow and
    // SourceColumn from a PreviewSampling result instead.
    TPreviewSampling sampling;  // its width and height
    std::vector<TPackedBgr> pixels;
    bool Empty() const { return pixels.empty(); }
};

// Collects the preview's rows in a TPreview it holds by reference, which must outlive it. Begin
// has to come before Row, because it sizes the pixels and sets the width that Row uses to find its
// place.
class TPreviewSink final : public RowSink {
public:
    explicit TPreviewSink(TPreview& preview) : preview_(preview) {}
    void Begin(const PictureInfo& info) override
    {
        preview_.sampling.width = info.width;
        preview_.sampling.height = info.height;
        // A pixel that no Row delivers keeps this fill value and is still compared with the
        // picture. The sizes are widened before they are multiplied, so the product is not formed
        // in int.
        preview_.pixels.assign(std::size_t(info.width) * std::size_t(info.height), 0xFFFFFFFF);
    }
    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        // The pixel count comes from the span, three bytes to a pixel. A write past the end of the
        // preview throws from at() instead of spoiling memory.
        for (std::size_t x = 0; x < bgr.size() / 3; ++x)
            preview_.pixels.at(std::size_t(y) * std::size_t(preview_.sampling.width) + x) =
                PackBgr(bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
    }

private:
    TPreview& preview_;
};

// Runs the reader into a fresh TPreview and lets its exceptions through, so that tests can check
// for them.
TPreview Preview(const ByteSource& source, std::uint64_t maxPixels = kDefaultMaxPixels, int limit = kPreviewImageLimit)
{
    TPreview preview;
    TPreviewSink sink(preview);
    // The PictureInfo returned here describes the full picture, while the one passed to the sink's
    // Begin describes the preview.
    const PictureInfo info = ReadBmpPreview(source, PixelBudget{maxPixels, ~std::uint32_t{0}}, sink, limit);
    preview.pictureWidth = info.width;
    preview.pictureHeight = info.height;
    return preview;
}

TPreview PreviewFile(const std::string& path) { return Preview(FileSource(path)); }

// The preview equals the sampling rule applied to ReadBmp + ConvertTo24Bit.
void ExpectPreviewMatchesWindow(const std::vector<std::uint8_t>& file, const std::string& name, int limit = kPreviewImageLimit)
{
    TBitmap picture;
    const MemorySource source(file);
    // The window's reader decides what is expected: if it or the conversion throws, the preview
    // must throw some Exception too, though not necessarily the same type.
    try {
        ReadBmp(file, picture);
        ConvertTo24Bit(picture);
    } catch (const Exception&) {
        EXPECT_THROW(Preview(source), Exception) << name << ": the window refuses it";
        return;
    }
    const TPreview preview = Preview(source, kBmpMaxPixels, limit);
    EXPECT_EQ(preview.pictureWidth, picture.Width()) << name;
    EXPECT_EQ(preview.pictureHeight, picture.Height()) << name;
    // An empty picture has no rows to sample, so the check ends before a sampling is worked out
    // for it.
    if (picture.Empty()) {
        EXPECT_TRUE(preview.Empty()) << name;
        return;
    }
    const TPreviewSampling s = PreviewSampling(picture.Width(), picture.Height(), limit);
    ASSERT_EQ(preview.sampling.width, s.width) << name;
    ASSERT_EQ(preview.sampling.height, s.height) << name;
    // This must stop the function on a mismatch, since the loops below index pixels by the
    // expected size.
    ASSERT_EQ(preview.pixels.size(), std::size_t(s.width) * std::size_t(s.height)) << name;
    // Differences are counted and only the first is described, so a bad preview gives one message
    // and not up to a million.
    int wrong = 0;
    std::string first;
    for (int y = 0; y < s.height; ++y) {
        const std::uint8_t* row = picture.ScanLine(s.SourceRow(y));
        for (int x = 0; x < s.width; ++x) {
            // ConvertTo24Bit has left three bytes to a pixel, hence the factor 3 for the column's
            // offset.
            const std::uint8_t* p = row + 3 * std::size_t(s.SourceColumn(x));
            const TPackedBgr expected = PackBgr(p[0], p[1], p[2]);
            const TPackedBgr got = preview.pixels[std::size_t(y) * std::size_t(s.width) + std::size_t(x)];
            if (got != expected && wrong++ == 0)
                first = "at " + std::to_string(x) + "," + std::to_string(y) + ": expected " + std::to_string(expected) +
                        ", got " + std::to_string(got);
        }
    }
    EXPECT_EQ(wrong, 0) << name << ": pixels differ, first " << first;
}

}  // namespace

TEST(ReadBmpPreview, SamplingKeepsSmallPicturesWholeAndBoundsLargeOnes)
{
    struct Case {
        int width, height, limit;
        int previewWidth, previewHeight;
        int lastColumn, lastRow;  // the source of the preview's last pixel
    };
    // The expected sources are the middles of equal cells, rounded down: for 10000 pixels shown as
    // 1024, the last is 2047 * 10000 / 2048 = 9995. In the 3 x 5 case the longer side shrinks to 2
    // and the width to 3 * 2 / 5 = 1. A side never shrinks to 0, as 32768 x 1 shows.
    const Case cases[] = {
        {1, 1, 1024, 1, 1, 0, 0},
        {1024, 3, 1024, 1024, 3, 1023, 2},
        {10000, 10000, 1024, 1024, 1024, 9995, 9995},
        {32768, 1, 1024, 1024, 1, 32752, 0},
        {3, 5, 2, 1, 2, 1, 3},
    };
    for (const Case& c : cases) {
        const TPreviewSampling s = PreviewSampling(c.width, c.height, c.limit);
        EXPECT_EQ(s.width, c.previewWidth) << c.width << " x " << c.height;
        EXPECT_EQ(s.height, c.previewHeight) << c.width << " x " << c.height;
        EXPECT_EQ(s.SourceColumn(s.width - 1), c.lastColumn) << c.width << " x " << c.height;
        EXPECT_EQ(s.SourceRow(s.height - 1), c.lastRow) << c.width << " x " << c.height;
    }
}

TEST(ReadBmpPreview, SeedsAndBmpSuiteMatchTheWindow)
{
    std::vector<std::filesystem::path> files = SmallSeedFiles();
    for (const std::filesystem::path& path : BmpSuiteFiles())
        files.push_back(path);
    for (const auto& path : files) {
        const std::vector<std::uint8_t> file = ReadWholeFile(path);
        // Whole, sampled down to a few pixels, and cut short.
        ExpectPreviewMatchesWindow(file, path.filename().string());
        ExpectPreviewMatchesWindow(file, path.filename().string() + " limit 7", 7);
        // Two thirds of the file may end in the pixel data or already in the headers; in either
        // case the preview must do as the window does.
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3));
        ExpectPreviewMatchesWindow(cut, path.filename().string() + " cut", 7);
    }
}

// Every case has a side longer than 1024, so at the default limit the preview has to skip rows or
// columns.
TEST(ReadBmpPreview, LargePicturesOfEveryKindMatchTheWindow)
{
    struct Case {
        const char* name;
        BmpBuilder file;
    };
    auto withTable = [](BmpBuilder b, int n) {
        const std::vector<std::uint8_t> bytes = Noise(std::size_t(n) * 3, 99);
        for (int i = 0; i < n; ++i)
            b.colourTable.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 0});
        return b;
    };
    auto withMasks = [](BmpBuilder b, std::vector<std::uint32_t> masks) {
        b.biCompression = 3;
        b.masksAfterHeader = std::move(masks);
        return b;
    };
    auto topDown = [](BmpBuilder b) { b.biHeight = -b.biHeight; return b; };
    // An RLE8 picture of 1500 x 1100: each row one run of its own index and
    // a few literal pixels, so sampled rows and columns both show.
    BmpBuilder rle = withTable(PlainBmp(1500, 1100, 8, {}), 256);
    rle.biCompression = 1;
    for (int r = 0; r < 1100; ++r) {
        // The escape 0, 4 announces four literal pixels. For r = 100 they are 100, 7, 44 and 9, as
        // 300 wraps to 44 in a byte.
        const std::uint8_t literal[] = {0, 4, static_cast<std::uint8_t>(r), 7, static_cast<std::uint8_t>(r * 3), 9};
        rle.pixels.insert(rle.pixels.end(), literal, literal + 6);
        // A run of 255 pixels, then end of row. Each row thus sets 259 of its 1500 pixels and
        // leaves the rest unset.
        rle.pixels.insert(rle.pixels.end(), {255, static_cast<std::uint8_t>(r * 7), 0, 0});
    }
    rle.pixels.insert(rle.pixels.end(), {0, 1});
    // The 32-bit case has fields that do not start on byte boundaries, and its blue field is only
    // four bits wide. The file cut short has 700 whole rows of 2000 and 5 bytes of the next.
    const Case cases[] = {
        {"24-bit 2500 x 30", PlainBmp(2500, 30, 24, Noise(7500 * 30, 1))},
        {"24-bit top-down 30 x 2500", topDown(PlainBmp(30, 2500, 24, Noise(92 * 2500, 2)))},
        {"8-bit 1300 x 1100", withTable(PlainBmp(1300, 1100, 8, Noise(1300 * 1100, 3)), 200)},
        {"4-bit 2049 x 5", withTable(PlainBmp(2049, 5, 4, Noise(1028 * 5, 4)), 16)},
        {"1-bit 3001 x 9", withTable(PlainBmp(3001, 9, 1, Noise(376 * 9, 5)), 2)},
        {"16-bit 5-6-5 1500 x 40", withMasks(PlainBmp(1500, 40, 16, Noise(3000 * 40, 6)), {0xF800, 0x07E0, 0x001F})},
        {"32-bit fields 1111 x 1200", withMasks(PlainBmp(1111, 1200, 32, Noise(4444 * 1200, 7)), {0xFF0, 0xFF00000, 0xF0000000})},
        {"24-bit cut short 2000 x 2000", PlainBmp(2000, 2000, 24, Noise(6000 * 700 + 5, 8))},
        // Rows of 6 MB: the sampled pixels are read one by one, not the rows.
        {"24-bit 2000000 x 2", PlainBmp(2000000, 2, 24, Noise(6000000 * 2, 9))},
        {"RLE8 1500 x 1100", rle},
    };
    for (const Case& c : cases)
        ExpectPreviewMatchesWindow(c.file.Build(), c.name);
}

TEST(ReadBmpPreview, AHugeClaimInASmallFileNeedsNoMemoryForThePicture)
{
    const TTempDir dir;
    struct Case {
        const char* name;
        BmpBuilder file;
    };
    // As large as the budget allows.
    BmpBuilder rgb = PlainBmp(16384, 16384, 24, Noise(900, 1));
    // A run of ten, end of row, a delta of 40 across and 200 rows on, a run of seven, end of
    // picture: nearly all of the claimed pixels are never set.
    BmpBuilder rle = PlainBmp(16384, 16384, 8, {10, 3, 0, 0, 0, 2, 40, 200, 7, 9, 0, 1});
    rle.biCompression = 1;
    rle.colourTable = GreyTable(256);
    for (const Case& c : {Case{"24-bit", rgb}, Case{"RLE8", rle}}) {
        const std::string path = dir / "claim.bmp";
        WriteWholeFile(path, c.file.Build());
        // The files are 954 and 1090 bytes long, while the claimed picture would take 768 MiB at
        // three bytes a pixel.
        ASSERT_LT(std::filesystem::file_size(path), 2048u);
        // In a child, so its peak memory is the preview's alone.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A reader that hangs is ended by the alarm's signal, which the parent sees as a child
            // that did not exit normally.
            alarm(30);
            // Peak memory never goes down, so the value before the preview is subtracted to leave
            // out what the child already had from the parent.
            rusage before {};
            getrusage(RUSAGE_SELF, &before);
            int code = 0;
            try {
                const TPreview preview = PreviewFile(path);
                if (preview.pictureWidth != 16384 || preview.pictureHeight != 16384 || preview.sampling.width != 1024)
                    code = 3;
            } catch (...) {
                // No exception may leave this block, or the child would carry on as a second copy
                // of the test run.
                code = 4;
            }
            rusage after {};
            getrusage(RUSAGE_SELF, &after);
            // The preview is 4 MiB; 32 MiB leaves room for the allocator and sanitizers.
            _exit(code != 0 ? code : after.ru_maxrss - before.ru_maxrss > 32 * 1024 ? 5 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": the child did not finish";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << ": 3 wrong size, 4 failed, 5 more than 32 MiB of memory";
    }
}

TEST(ReadBmpPreview, FailsAsTheReaderFails)
{
    const TTempDir dir;
    EXPECT_THROW(PreviewFile(dir / "missing.bmp"), EFOpenError);
    BmpBuilder bad = PlainBmp(2, 2, 24, {});
    bad.biPlanes = 2;
    const std::vector<std::uint8_t> file = bad.Build();
    EXPECT_THROW(Preview(MemorySource(file)), EInvalidGraphic);
    // The claimed 9,000,000 pixels alone must bring the refusal under a budget of 1,000,000; the
    // file holds no pixel data.
    const std::vector<std::uint8_t> big = PlainBmp(3000, 3000, 24, {}).Build();
    EXPECT_THROW(Preview(MemorySource(big), 1'000'000), EOverBudget);
    // The preview takes the one budget by default: one row past it is refused.
    const std::vector<std::uint8_t> past = PlainBmp(16384, 16385, 24, {}).Build();
    // 16384 x 16385 is 16384 pixels more than the picture that the test above expects to be
    // accepted.
    EXPECT_THROW(Preview(MemorySource(past)), EOverBudget);
}
