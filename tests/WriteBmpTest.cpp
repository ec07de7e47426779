/*
 * Checks the BMP writer byte by byte: a raster is built in memory, written to a fresh temporary
 * folder, and the file is compared with offsets and sizes worked out by hand or with what the
 * reader and EncodeBmp give. The first half covers layout, with header fields, row padding, row
 * order, palette and the short core header. The second half covers failures and special targets,
 * such as locked files, folders, devices, FIFOs and permissions. There the rule under test is
 * mostly whether the old content survives: a refused creation leaves it alone, while a failure
 * after creation has already cut it.
 */
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "bmp/WriteBmp.h"
#include "core/Exception.h"

#include "BmpTestSupport.h"
#include "core/LittleEndian.h"
#include "FileHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace {

// There is no bounds check: at + 4 must not exceed the file's size. An ASSERT_EQ on the size ahead
// of the call stops a short file before it is read past its end.
std::uint32_t U32At(const std::vector<std::uint8_t>& f, std::size_t at)
{
    return LoadLE32(f.data() + at);
}

// Widened to 32 bits so that 2-byte and 4-byte fields can share one expected-value column.
std::uint32_t U16At(const std::vector<std::uint8_t>& f, std::size_t at)
{
    return LoadLE16(f.data() + at);
}

// A 24-bit raster whose every byte, padding included, is distinct enough to
// show a misplaced row.
TBitmap Pattern(int width, int height, TRowOrder order = TRowOrder::BottomUp)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf24bit, width, height, order);
    // ScanLine counts from the top of the picture in either row order. Values wrap at 256, but 7
    // is odd, so up to 256 rows the same column never repeats: byte 0 is 1 in row 0, 8 in row 1
    // and 15 in row 2.
    for (int r = 0; r < height; ++r)
        for (int i = 0; i < 3 * width; ++i)
            bitmap.ScanLine(r)[i] = static_cast<std::uint8_t>(r * 7 + i * 13 + 1);
    return bitmap;
}

// The path appears in the message exactly as it was passed, so a test must hand the same string to
// the writer and to this function.
std::string CreateErrorFor(const std::string& path)
{
    return "ファイル " + path + " を作成できません";
}

// Each test gets its own fixture object and so its own folder. Within one test, Written without a
// name goes over the same out.bmp again, which makes later writes also a test of overwriting.
class WriteBmpTest : public ::testing::Test {
protected:
    // Writes and reads back the bytes.
    std::vector<std::uint8_t> Written(const TBitmap& bitmap, const std::string& name = "out.bmp")
    {
        const std::string path = dir / name;
        WriteBmpFile(bitmap, path);
        return ReadWholeFile(path);
    }

    TTempDir dir;
};

TEST_F(WriteBmpTest, TheMapGivesTheInfoHeaderLayout)
{
    TBitmap map;
    map.Create(TPixelFormat::pf24bit, 256, 256);
    map.ScanLine(255)[0] = 1;  // column 0, row 255: the first pixel in the file
    map.ScanLine(255)[1] = 2;
    map.ScanLine(255)[2] = 3;
    map.ScanLine(0)[3 * 255 + 2] = 9;  // column 255, row 0: the last

    // A row is 256 * 3 = 768 bytes, already a multiple of 4, so the pixels take 256 * 768 = 196608
    // bytes and the headers another 54.
    const std::vector<std::uint8_t> f = Written(map);
    ASSERT_EQ(f.size(), 196662u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    struct Field { const char* name; std::size_t at; int size; std::uint32_t value; };
    // The entries cover bytes 2 to 53 without a gap; the two 16-bit reserved words are read as one
    // 4-byte zero. A positive biHeight means bottom row first.
    const Field fields[] = {
        {"bfSize", 2, 4, 196662}, {"reserved", 6, 4, 0}, {"bfOffBits", 10, 4, 54}, {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 256}, {"biHeight", 22, 4, 256}, {"biPlanes", 26, 2, 1}, {"biBitCount", 28, 2, 24},
        {"biCompression", 30, 4, 0}, {"biSizeImage", 34, 4, 196608}, {"biXPelsPerMeter", 38, 4, 0},
        {"biYPelsPerMeter", 42, 4, 0}, {"biClrUsed", 46, 4, 0}, {"biClrImportant", 50, 4, 0},
    };
    for (const Field& field : fields)
        EXPECT_EQ(field.size == 4 ? U32At(f, field.at) : U16At(f, field.at), field.value) << field.name;
    EXPECT_EQ(f[54], 1);
    EXPECT_EQ(f[55], 2);
    EXPECT_EQ(f[56], 3);
    EXPECT_EQ(f[196661], 9);
}

TEST_F(WriteBmpTest, RowsArePaddedToFourBytes)
{
    struct Case { int width, height; std::uint32_t rowSize, fileSize; };
    // A row is 3 * width rounded up to a multiple of 4: width 1 gives 3, then 4; width 641 gives
    // 1923, then 1924; width 640 needs nothing. The last case matters by its place: its 62 bytes
    // go over a file of 5826, so a writer that did not cut the old file would fail the size check.
    const Case cases[] = {{1, 2, 4, 62}, {640, 3, 1920, 54 + 1920 * 3}, {641, 3, 1924, 54 + 1924 * 3}, {2, 1, 8, 62}};
    for (const Case& c : cases) {
        const TBitmap bitmap = Pattern(c.width, c.height);
        const std::vector<std::uint8_t> f = Written(bitmap);
        ASSERT_EQ(f.size(), c.fileSize) << "width " << c.width;
        EXPECT_EQ(U32At(f, 2), c.fileSize) << "bfSize, width " << c.width;
        EXPECT_EQ(U32At(f, 34), c.rowSize * c.height) << "biSizeImage, width " << c.width;
        // Bottom row first, each row at its padded place.
        for (int i = 0; i < c.height; ++i)
            EXPECT_EQ(std::memcmp(f.data() + 54 + i * c.rowSize, bitmap.ScanLine(c.height - 1 - i), 3 * c.width), 0)
                << "width " << c.width << ", file row " << i;
    }
}

TEST_F(WriteBmpTest, APaletteGoesAfterTheHeaderOnEveryWrite)
{
    TBitmap bitmap = Pattern(3, 2);
    std::vector<TRGBQuad> palette;
    // Entry i starts with i and ends with 255 - i, so entry 200, at 54 + 4 * 200, must show 200
    // and 55.
    for (int i = 0; i < 256; ++i)
        palette.push_back({static_cast<std::uint8_t>(i), 1, 2, static_cast<std::uint8_t>(255 - i)});
    bitmap.SetPalette(palette);
    const std::vector<std::uint8_t> first = Written(bitmap, "first.bmp");
    // The palette takes 256 * 4 = 1024 bytes, which moves the pixels from 54 to 1078. They are two
    // rows of 9 bytes padded to 12, hence 24.
    ASSERT_EQ(first.size(), 1078u + 24);
    EXPECT_EQ(U32At(first, 10), 1078u) << "bfOffBits";
    EXPECT_EQ(U32At(first, 2), 1078u + 24) << "bfSize";
    EXPECT_EQ(U32At(first, 46), 256u) << "biClrUsed";
    EXPECT_EQ(first[54 + 4 * 200], 200);
    EXPECT_EQ(first[54 + 4 * 200 + 3], 55) << "the fourth byte of an entry is written as it is";
    EXPECT_EQ(std::memcmp(first.data() + 1078, bitmap.ScanLine(1), 9), 0);

    // Writing must neither use up nor alter the palette: the same raster has to give the same
    // bytes in a new file, over its own earlier file and in memory.
    EXPECT_EQ(Written(bitmap, "second.bmp"), first) << "a second write differs";
    EXPECT_EQ(Written(bitmap, "first.bmp"), first) << "writing over the file differs";
    EXPECT_EQ(EncodeBmp(bitmap), first);
}

TEST_F(WriteBmpTest, ATopDownRasterIsWrittenTopRowFirst)
{
    const TBitmap bitmap = Pattern(2, 3, TRowOrder::TopDown);
    const std::vector<std::uint8_t> f = Written(bitmap);
    // The height is stored as a signed 32-bit number, so the unsigned value read from the file is
    // cast back before it is compared with -3.
    EXPECT_EQ(static_cast<std::int32_t>(U32At(f, 22)), -3) << "biHeight";
    EXPECT_EQ(std::memcmp(f.data() + 54, bitmap.ScanLine(0), 6), 0);
    // Two pixels are 6 bytes, padded to 8, so the third row starts 16 bytes into the pixels.
    EXPECT_EQ(std::memcmp(f.data() + 54 + 16, bitmap.ScanLine(2), 6), 0);
}

TEST_F(WriteBmpTest, TheFileFactsOfA24BitPictureAreWrittenBack)
{
    TBitmap bitmap = Pattern(2, 2);
    // A negative resolution is not clamped or rejected; -1 goes out as its bit pattern 0xFFFFFFFF.
    bitmap.SetResolution(3780, -1);
    bitmap.SetClrImportant(77);
    const std::vector<std::uint8_t> f = Written(bitmap);
    EXPECT_EQ(U32At(f, 38), 3780u);
    EXPECT_EQ(U32At(f, 42), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(f, 50), 77u);
}

TEST_F(WriteBmpTest, TheCoreHeaderMarkGivesTheCoreLayout)
{
    // Both row orders must give the same kind of file: the height field is a plain 2 each time, so
    // the top-down raster has to be turned over on its way out.
    for (TRowOrder order : {TRowOrder::BottomUp, TRowOrder::TopDown}) {
        TBitmap bitmap = Pattern(3, 2, order);
        bitmap.SetCoreHeader(true);
        bitmap.SetPalette({{1, 2, 3, 4}});  // never written in this layout
        const std::vector<std::uint8_t> f = Written(bitmap);
        // 14 bytes of file header and 12 of core header make 26, followed by two rows of 12. The
        // exact size also proves that the palette was left out.
        ASSERT_EQ(f.size(), 26u + 24);
        EXPECT_EQ(U32At(f, 2), 26u + 24) << "bfSize";
        EXPECT_EQ(U32At(f, 10), 26u) << "bfOffBits";
        EXPECT_EQ(U32At(f, 14), 12u) << "bcSize";
        EXPECT_EQ(U16At(f, 18), 3u) << "bcWidth";
        EXPECT_EQ(U16At(f, 20), 2u) << "bcHeight";
        EXPECT_EQ(U16At(f, 22), 1u) << "bcPlanes";
        EXPECT_EQ(U16At(f, 24), 24u) << "bcBitCount";
        // Bottom row first, whatever order the raster holds its rows in.
        EXPECT_EQ(std::memcmp(f.data() + 26, bitmap.ScanLine(1), 9), 0);
        EXPECT_EQ(std::memcmp(f.data() + 26 + 12, bitmap.ScanLine(0), 9), 0);
    }
}

TEST_F(WriteBmpTest, AnEmptyRasterGivesAnEmptyFile)
{
    const std::string path = dir / "empty.bmp";
    // The old content is longer than the new, which is nothing at all, so only a real cut to zero
    // length passes.
    WriteWholeFile(path, {1, 2, 3});
    WriteBmpFile(TBitmap(), path);
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "the old content was not cut";
    TBitmap back;
    // The raster starts with a pixel in it, so that Empty() afterwards shows the reader cleared it
    // and not merely that it was never filled.
    back.Create(TPixelFormat::pf24bit, 1, 1);
    ReadBmpFile(path, back);
    EXPECT_TRUE(back.Empty());
    EXPECT_TRUE(EncodeBmp(TBitmap()).empty());
}

TEST_F(WriteBmpTest, ARasterOfAnotherDepthIsWrittenAsIts24BitForm)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf8bit, 2, 1);
    bitmap.ScanLine(0)[1] = 1;
    bitmap.SetPalette({{0, 0, 0, 0}, {10, 20, 30, 0}});
    const std::vector<std::uint8_t> f = Written(bitmap);
    EXPECT_EQ(U16At(f, 28), 24u);
    EXPECT_EQ(U32At(f, 46), 0u) << "a converted picture has no palette";
    // The first pixel is never set above, so its black rests on what Create leaves in a new row.
    // The second is palette entry 1. Six pixel bytes are padded to 8, and here the two padding
    // bytes are compared too and must be 0.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 54, f.end()), (std::vector<std::uint8_t>{0, 0, 0, 10, 20, 30, 0, 0}));
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit) << "the raster was changed";
}

// Write, read back, and compare pixels and facts, for each kind of raster
// the writer is given.
TEST_F(WriteBmpTest, WhatIsWrittenReadsBackTheSame)
{
    struct Case { const char* name; TBitmap bitmap; };
    std::vector<Case> cases;
    {
        // ConvertTo24Bit changes the raster in place, and the later comparison is with its result:
        // whatever order and resolution the conversion leaves must survive the file.
        TBitmap converted;
        converted.Create(TPixelFormat::pf4bit, 5, 3, TRowOrder::TopDown);
        converted.ScanLine(1)[0] = 0x12;
        converted.SetPalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}});
        converted.SetResolution(99, 99);
        ConvertTo24Bit(converted);
        cases.push_back({"converted picture", converted});
    }
    {
        // The widths in this list need every possible padding: 7 pixels take 3 bytes of it, 6 take
        // 2, the converted 5 take 1, and 4 take none.
        TBitmap bottomUp = Pattern(7, 5);
        bottomUp.SetResolution(2835, 5670);
        bottomUp.SetClrImportant(4);
        cases.push_back({"24-bit bottom-up", bottomUp});
        TBitmap topDown = Pattern(6, 4, TRowOrder::TopDown);
        topDown.SetResolution(1, 2);
        cases.push_back({"24-bit top-down", topDown});
        // Resolution and important colours keep their defaults here, because the 12-byte header
        // has no fields to carry them through the file.
        TBitmap core = Pattern(3, 3);
        core.SetCoreHeader(true);
        cases.push_back({"core-header mark", core});
        TBitmap withPalette = Pattern(4, 2);
        withPalette.SetPalette(std::vector<TRGBQuad>(256, TRGBQuad{9, 8, 7, 6}));
        cases.push_back({"palette of 256 entries", withPalette});
        TBitmap map;
        map.Create(TPixelFormat::pf24bit, 256, 256);
        map.ScanLine(17)[3 * 40 + 2] = 255;
        cases.push_back({"the map", map});
    }
    for (const Case& c : cases) {
        // All cases share one path, and several files are shorter than the one before, so
        // leftovers of an earlier case would show up in the byte comparison below.
        const std::string path = dir / "round.bmp";
        WriteBmpFile(c.bitmap, path);
        TBitmap back;
        ReadBmpFile(path, back);
        EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit) << c.name;
        EXPECT_EQ(PictureText(back), PictureText(c.bitmap)) << c.name;
        EXPECT_EQ(back.RowOrder(), c.bitmap.RowOrder()) << c.name;
        EXPECT_EQ(back.CoreHeader(), c.bitmap.CoreHeader()) << c.name;
        EXPECT_EQ(back.XPelsPerMeter(), c.bitmap.XPelsPerMeter()) << c.name;
        EXPECT_EQ(back.YPelsPerMeter(), c.bitmap.YPelsPerMeter()) << c.name;
        EXPECT_EQ(back.ClrImportant(), c.bitmap.ClrImportant()) << c.name;
        // A 24-bit file's table is not kept, so only palette-free pictures write back alike.
        if (c.bitmap.Palette().empty()) {
            EXPECT_EQ(EncodeBmp(back), ReadWholeFile(path)) << c.name << ": written again, the file differs";
        }
    }
}

TEST_F(WriteBmpTest, AFileThatCannotBeCreatedKeepsItsContent)
{
    const std::string regular = dir / "regular.bmp";
    WriteWholeFile(regular, {'o', 'l', 'd'});
    const std::string heldByWriter = dir / "held-by-writer.bmp";
    WriteWholeFile(heldByWriter, {'o', 'l', 'd'});
    const std::string heldByReader = dir / "held-by-reader.bmp";
    WriteWholeFile(heldByReader, {'o', 'l', 'd'});
    // A flock lock belongs to the open file, not to the process, so these descriptors stand in for
    // another program although the writer runs in the same process. They must stay open until the
    // loop is done, since closing them drops the locks.
    const int writer = open(heldByWriter.c_str(), O_RDWR);
    ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    const int reader = open(heldByReader.c_str(), O_RDONLY);
    // Even a shared lock must keep the writer out, so that a file is not changed under somebody
    // reading it.
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);

    const std::string cases[] = {
        dir / "no such folder/picture.bmp",
        regular + "/picture.bmp",  // a file where a folder should be
        dir.Path().string(),       // a folder
        heldByWriter,
        heldByReader,
    };
    const TBitmap bitmap = Pattern(2, 2);
    for (const std::string& path : cases) {
        try {
            WriteBmpFile(bitmap, path);
            // This records the failure and goes on, so that the remaining paths are still tried.
            ADD_FAILURE() << path << " was written";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), CreateErrorFor(path));
        }
    }
    close(writer);
    close(reader);
    // For the locked files this fixes an order in the writer: the lock has to be won before the
    // content is cut. Opening with truncation would empty the file even when the lock is then
    // refused.
    for (const std::string& path : {regular, heldByWriter, heldByReader})
        EXPECT_EQ(ReadWholeFile(path), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << path << " lost its content";
    EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}


// A device or a FIFO is no file a reader of ours opens: another program's
// lock on it (two runs writing --sum /dev/null at once) stops no writer.
TEST_F(WriteBmpTest, ADeviceOrFifoIsWrittenWhateverLocksItHolds)
{
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end has to be open first, because a non-blocking open for writing fails with ENXIO
    // while a FIFO has no reader. Nobody reads from it: the 70 bytes of a 2 x 2 picture fit in the
    // pipe.
    const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifoReader, 0);
    for (const std::string& path : {std::string("/dev/null"), fifo}) {
        const int holder = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(holder, 0) << path;
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << path;
        EXPECT_NO_THROW(WriteBmpFile(Pattern(2, 2), path)) << path;
        close(holder);
    }
    close(fifoReader);
}

// What writing a small picture to path says as an ordinary user: "written",
// or the failure's message; nothing when root could not be given up.
std::optional<std::string> WriteAsOrdinaryUser(const std::string& path)
{
    // The return type is spelled out so that a message and the plain literal can leave by the same
    // lambda.
    return AsOrdinaryUser([&path]() -> std::string {
        try {
            WriteBmpFile(Pattern(1, 1), path);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "written";
    });
}

TEST_F(WriteBmpTest, AReadOnlyFileKeepsItsContent)
{
    const std::string path = dir / "read-only.bmp";
    WriteWholeFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // Root is not stopped by permission bits, so the write has to run as another user. That user
    // must be able to pass through the folder, hence 0755.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);  // its owner, refused only by the bits
    }
    const std::optional<std::string> outcome = WriteAsOrdinaryUser(path);
    if (!outcome)
        GTEST_SKIP() << "running as root, and root could not be given up";
    EXPECT_EQ(*outcome, CreateErrorFor(path));
    EXPECT_EQ(ReadWholeFile(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(WriteBmpTest, AFullDiskGivesAWriteError)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not there to write to";
    try {
        // The device opens normally and fails only when bytes are written, with ENOSPC, so this
        // must come out as a write error and not as a creation error.
        WriteBmpFile(Pattern(2, 2), "/dev/full");
        ADD_FAILURE() << "writing to /dev/full succeeded";
    } catch (const EBmpWriteError& e) {
        EXPECT_EQ(e.Message(), "ストリームへの書き込みエラー");
        EXPECT_EQ(e.SystemError(), ENOSPC) << "the system's reason is kept for the command-line tool";
    }
}

// Past the format's 32-bit sizes; the memory is only reserved, never touched.
TEST_F(WriteBmpTest, APictureTooLargeForTheFormatLeavesAnEmptyFile)
{
    TBitmap huge;
    try {
        // A row is 120000 bytes and 40000 of them make 4800000000, above the 4294967295 that a
        // 32-bit size field can hold. Create can throw the same exception type as the writer, so
        // it has its own try block that skips the test.
        huge.Create(TPixelFormat::pf24bit, 40000, 40000);
    } catch (const EOutOfResources&) {
        GTEST_SKIP() << "this machine will not reserve 4.8 GB";
    }
    const std::string path = dir / "huge.bmp";
    WriteWholeFile(path, {'o', 'l', 'd'});
    EXPECT_THROW(WriteBmpFile(huge, path), EOutOfResources);
    // The size is refused only after the file was created, so unlike a failed creation this loses
    // the old content.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A FIFO never holds the writer: without a reader it cannot be created, at
// once; a reader that goes away mid-write is a write error, and SIGPIPE (fatal
// by default, as in this test program) never arrives.
TEST_F(WriteBmpTest, AFifoNeverHangsTheWriter)
{
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const TBitmap map = Pattern(256, 256);  // more than a pipe holds

    // The writer runs on its own thread so that a hang shows as a timeout in wait_for.
    auto noReader = std::async(std::launch::async, [&] {
        try {
            WriteBmpFile(map, fifo);
        } catch (const EBmpFCreateError& e) {
            return e.Message() + " / " + std::strerror(e.SystemError());
        } catch (const Exception& e) {
            return "other failure: " + e.Message();
        }
        return std::string("written");
    });
    ASSERT_EQ(noReader.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the writer waits for a reader";
    // ENXIO is what a non-blocking open for writing reports when a FIFO has no reader; a blocking
    // open would wait instead.
    EXPECT_EQ(noReader.get(), CreateErrorFor(fifo) + " / " + std::strerror(ENXIO));

    // The reader takes two bytes and leaves.
    auto reader = std::async(std::launch::async, [&] {
        // This open blocks until a writer arrives, so the two threads need no other meeting point.
        const int fd = open(fifo.c_str(), O_RDONLY);
        char two[2];
        const bool read2 = fd >= 0 && read(fd, two, 2) == 2;
        close(fd);
        return read2;
    });
    // Set on the writer's thread and read here only after its future is ready, which orders the
    // two accesses without a lock.
    int systemError = 0;
    auto writer = std::async(std::launch::async, [&] {
        // Opening may come before the reader's open: then there is no reader yet.
        for (int attempt = 0; attempt < 200; ++attempt) {
            try {
                WriteBmpFile(map, fifo);
                return std::string("written");
            } catch (const EBmpFCreateError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } catch (const EBmpWriteError& e) {
                systemError = e.SystemError();
                return e.Message();
            }
        }
        return std::string("never opened");
    });
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the writer hangs on a lost reader";
    EXPECT_EQ(writer.get(), "ストリームへの書き込みエラー");
    EXPECT_EQ(systemError, EPIPE);
    EXPECT_TRUE(reader.get());
    // A delivered SIGPIPE would already have ended the program, so what is left to look for is one
    // that was blocked and is still waiting.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the writer left a SIGPIPE pending";
}

// The writer only writes: a file its user may write but not read is taken.
TEST_F(WriteBmpTest, AWriteOnlyFileIsWritten)
{
    const std::string path = dir / "write-only.bmp";
    WriteWholeFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    const std::optional<std::string> outcome = WriteAsOrdinaryUser(path);
    if (!outcome)
        GTEST_SKIP() << "running as root, and root could not be given up";
    EXPECT_EQ(*outcome, "written");
    // Reading has to be allowed again before the comparison, or an ordinary user running the tests
    // could not open the file.
    chmod(path.c_str(), 0600);
    // Pattern gives the same bytes for the same size, so encoding a second one yields exactly what
    // the other user wrote.
    EXPECT_EQ(ReadWholeFile(path), EncodeBmp(Pattern(1, 1)));
}

}  // namespace
