// Reading a picture straight into 24 bits, and writing it out a few rows at
// a time, against reading it whole, converting it and writing it: the same
// raster, the same bytes, and the same account of what the file held.
#include "BmpBuilder.h"
#include "BmpKinds.h"
#include "FileHelpers.h"
#include "Noise.h"
#include "SeedFiles.h"
#include "TempDir.h"

#include "core/ByteSource.h"
#include "bmp/ConvertTo24Bit.h"
#include "bmp/FileDescriptor.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"
#include "bmp/WriteBmpRowsAs24Bit.h"
#include "core/Exception.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ReadBmp's own limit, with rows of any width.
constexpr PixelBudget kReadBudget{kDefaultMaxPixels, ~std::uint32_t{0}};

// Reads the picture as loading does, telling how much of it the file held.
void ReadBmpAs24Bit(const std::vector<std::uint8_t>& file, TBitmap& picture, TPixelDataExtent* extent = nullptr)
{
    PictureInfo info;
    picture = ReadBmpAs24Bit(MemorySource(file), kReadBudget, info);
    if (extent)
        *extent = info.extent;
}

class TWriteRows {
public:
    // The bytes written for `file`, and what the reading found.
    std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& file, TPixelDataExtent& extent)
    {
        const MemorySource source(file);
        const std::string out = dir_ / "out.bmp";
        std::filesystem::remove(out);
        {
            const TFileDescriptor fd(open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            EXPECT_GE(fd.Get(), 0);
            extent = WriteBmpRowsAs24Bit(source, kReadBudget, fd.Get()).extent;
        }
        return ReadWholeFile(out);
    }

private:
    TTempDir dir_;
};

// Where two rasters differ, or "".
std::string RasterDifference(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return "size or depth";
    if (a.RowOrder() != b.RowOrder() || a.CoreHeader() != b.CoreHeader())
        return "row order or core mark";
    if (a.XPelsPerMeter() != b.XPelsPerMeter() || a.YPelsPerMeter() != b.YPelsPerMeter() || a.ClrImportant() != b.ClrImportant())
        return "file facts";
    if (a.Palette() != b.Palette() || !(a.ColorMasks() == b.ColorMasks()))
        return "palette or masks";
    if (a.ImageSize() != 0 && std::memcmp(a.Bits(), b.Bits(), a.ImageSize()) != 0)
        return "pixels";
    return "";
}

// Files the reader refuses must be refused alike; one read as an empty
// picture has nothing to write.
void ExpectSameAsWholeReading(TWriteRows& rows, const std::vector<std::uint8_t>& file, const std::string& name)
{
    TBitmap picture;
    TPixelDataExtent wholeExtent;
    TBitmap straight;
    TPixelDataExtent straightExtent;
    try {
        ReadBmp(file, picture, &wholeExtent);
    } catch (const Exception& e) {
        try {
            ReadBmpAs24Bit(file, straight);
            ADD_FAILURE() << name << ": read straight into 24 bits, but the reader refuses it: " << e.Message();
        } catch (const Exception& f) {
            EXPECT_EQ(f.Message(), e.Message()) << name;
        }
        return;
    }
    ConvertTo24Bit(picture);
    ReadBmpAs24Bit(file, straight, &straightExtent);
    EXPECT_EQ(RasterDifference(straight, picture), "") << name << ": read straight into 24 bits";
    EXPECT_EQ(straightExtent.held, wholeExtent.held) << name;
    EXPECT_EQ(straightExtent.needed, wholeExtent.needed) << name;
    EXPECT_EQ(straightExtent.cutShort, wholeExtent.cutShort) << name;
    if (picture.Empty())
        return;
    TPixelDataExtent extent;
    EXPECT_EQ(rows.Write(file, extent), EncodeBmp(picture)) << name;
    EXPECT_EQ(extent.held, wholeExtent.held) << name;
    EXPECT_EQ(extent.needed, wholeExtent.needed) << name;
    EXPECT_EQ(extent.cutShort, wholeExtent.cutShort) << name;
}

}  // namespace

TEST(RowsAs24Bit, EveryDepthAndLayoutGivesTheWholeReadingsResult)
{
    TWriteRows rows;
    for (const BmpKind& kind : EveryBmpKind())
        ExpectSameAsWholeReading(rows, kind.file, kind.name);
}

TEST(RowsAs24Bit, SeedsTheirTruncationsAndBmpSuiteGiveTheWholeReadingsResult)
{
    TWriteRows rows;
    ForEachCut(SmallSeedFiles(), [](std::size_t cut) { return cut < 80 ? 29 : 613; },
               [&](const std::vector<std::uint8_t>& file, const std::string& name) { ExpectSameAsWholeReading(rows, file, name); });
    for (const std::filesystem::path& path : BmpSuiteFiles())
        ExpectSameAsWholeReading(rows, ReadWholeFile(path), path.filename().string());
}

TEST(RowsAs24Bit, PicturesOfManyChunksTurnOverWhole)
{
    // 3 MB of rows: read in several chunks, each written where it lands.
    auto palette = [](BmpBuilder b) { b.colourTable = NoisyTable(256); return b; };
    auto topDown = [](BmpBuilder b) { b.biHeight = -b.biHeight; return b; };
    struct Case { const char* name; BmpBuilder file; };
    const Case cases[] = {
        {"8-bit bottom-up", palette(PlainBmp(3001, 1000, 8, Noise(3004 * 1000, 21)))},
        {"8-bit top-down", topDown(palette(PlainBmp(3001, 1000, 8, Noise(3004 * 1000, 22))))},
        {"24-bit top-down", topDown(PlainBmp(1001, 1000, 24, Noise(3004 * 1000, 23)))},
        {"8-bit top-down, one row wider than a chunk", topDown(palette(PlainBmp(1 << 21, 2, 8, Noise(2 << 21, 24))))},
    };
    TWriteRows rows;
    for (const Case& c : cases)
        ExpectSameAsWholeReading(rows, c.file.Build(), c.name);
}

TEST(RowsAs24Bit, FailuresOfTheWrittenOutput)
{
    // One pixel wide, 2^30 rows: 4 GiB of rows, past the format's sizes; refused before anything is written.
    BmpBuilder tall = PlainBmp(1, 1 << 30, 1, {});
    tall.colourTable = NoisyTable(2);
    const std::vector<std::uint8_t> tallFile = tall.Build();
    const MemorySource tallSource(tallFile);
    const TTempDir dir;
    const std::string out = dir / "out.bmp";
    {
        const TFileDescriptor fd(open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_GE(fd.Get(), 0);
        EXPECT_THROW(WriteBmpRowsAs24Bit(tallSource, PixelBudget{kBmpMaxPixels, ~std::uint32_t{0}}, fd.Get()),
                     EOutOfResources);
    }
    EXPECT_EQ(std::filesystem::file_size(out), 0u);

    const std::vector<std::uint8_t> file = PlainBmp(300, 300, 24, Noise(900 * 300, 25)).Build();
    const MemorySource source(file);
    const TFileDescriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.Get(), 0);
    try {
        WriteBmpRowsAs24Bit(source, kReadBudget, full.Get());
        ADD_FAILURE() << "a full device took the picture";
    } catch (const EBmpWriteError& e) {
        EXPECT_EQ(e.SystemError(), ENOSPC);
    }
}
