/*
 * Checks TBitmap as a value that holds a raster: row layout, row order, resizing, pixel sharing
 * between copies, and refusal of sizes it cannot hold. Several tests fill a small bitmap with
 * FillPattern, keep a copy, act on one of the two and then compare bytes or ask SharesPixelsWith.
 * Writable access through ScanLine or Bits parts shared pixels, so the pattern is written before
 * the copy is taken, and sharing is checked before any further writable access. The last test does
 * its bad write in a child process and needs an AddressSanitizer build.
 */
#include "core/AddressSanitizer.h"
#include "core/Exception.h"
#include "core/TBitmap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <limits>

namespace {

// Puts a distinct value in each byte of the picture's pixels, row by row.
void FillPattern(TBitmap& bitmap)
{
    // Rounds the row's bits up to whole bytes and leaves out the padding: 4 pixels at 24 bits give
    // 12 bytes, 3 pixels at 1 bit give 1. In that last byte the unused bits get pattern values
    // too, which the resizing test relies on.
    const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.Width()) * BitsPerPixel(bitmap.PixelFormat()) + 7) / 8;
    for (int r = 0; r < bitmap.Height(); ++r) {
        // Rows are counted from the top, so the same picture results whichever way the rows are
        // stored.
        std::uint8_t* row = bitmap.ScanLine(r);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(r * 31 + i * 7 + 1);
    }
}

TEST(TBitmap, FreshBitmapIsEmptyInDeviceFormat)
{
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    // The device format tells a bitmap that was never created from one created with no pixels,
    // which has the format it was given.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.CoreHeader());
    EXPECT_TRUE(bitmap.Palette().empty());
}

TEST(TBitmap, RowSizeIsPaddedToFourBytes)
{
    // The expected size is the row's bits rounded up to a multiple of 32, in bytes. 641 pixels at
    // 24 bits need 1923 bytes and take 1924; 33 pixels at 1 bit need 5 bytes and take 8. A width
    // of 0 takes no bytes at all.
    struct Case { TPixelFormat format; int width; std::size_t rowSize; };
    const Case cases[] = {
        {TPixelFormat::pf24bit, 1, 4},   {TPixelFormat::pf24bit, 640, 1920}, {TPixelFormat::pf24bit, 641, 1924},
        {TPixelFormat::pf1bit, 1, 4},    {TPixelFormat::pf1bit, 33, 8},      {TPixelFormat::pf4bit, 9, 8},
        {TPixelFormat::pf8bit, 5, 8},    {TPixelFormat::pf16bit, 3, 8},      {TPixelFormat::pf32bit, 3, 12},
        {TPixelFormat::pf24bit, 0, 0},   {TPixelFormat::pf2bit, 17, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBitmap::RowSizeFor(c.format, c.width), c.rowSize) << "width " << c.width;
}

TEST(TBitmap, ScanLineCountsFromTheTopInEitherRowOrder)
{
    for (TRowOrder order : {TRowOrder::BottomUp, TRowOrder::TopDown}) {
        TBitmap bitmap;
        bitmap.Create(TPixelFormat::pf24bit, 2, 3, order);
        bitmap.ScanLine(0)[0] = 10;
        bitmap.ScanLine(2)[0] = 30;
        const std::uint8_t* bits = bitmap.Bits();
        // Bits starts at the first stored row. Of three rows stored bottom-up, the picture's top
        // row is stored row 2 and its bottom row is stored row 0; top-down swaps them.
        const std::size_t top = order == TRowOrder::BottomUp ? 2 : 0;
        const std::size_t bottom = 2 - top;
        EXPECT_EQ(bits[top * bitmap.RowSize()], 10);
        EXPECT_EQ(bits[bottom * bitmap.RowSize()], 30);
    }
}

TEST(TBitmap, ScanLineOutsideTheRowsThrowsAndChangesNothing)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf24bit, 4, 3);
    FillPattern(bitmap);
    const TBitmap before = bitmap;
    // 3 is the first row past the end. The two extremes catch a range check done after arithmetic:
    // turning the smallest int into a bottom-up row, as in 2 - row, would overflow.
    for (int row : {-1, 3, 4, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        try {
            bitmap.ScanLine(row);
            ADD_FAILURE() << "row " << row << " gave a scan line";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "スキャンライン のインデックスが範囲を越えました");
        }
        // The const reference picks the const overload, which has to refuse the same rows as the
        // writable one.
        const TBitmap& constBitmap = bitmap;
        EXPECT_THROW(constBitmap.ScanLine(row), EInvalidGraphicOperation) << "row " << row;
    }
    // The failed calls did not even part the shared pixels.
    EXPECT_TRUE(bitmap.SharesPixelsWith(before));
    // With no rows, even row 0 is out of range.
    EXPECT_THROW(TBitmap().ScanLine(0), EInvalidGraphicOperation);
}

TEST(TBitmap, ResizingKeepsTopLeftPixelsAndFillsWhite)
{
    // The cases grow, shrink and mix both directions, in both row orders and at depths where
    // several pixels share a byte.
    struct Case { TPixelFormat format; TRowOrder order; int width, height, newWidth, newHeight; };
    const Case cases[] = {
        {TPixelFormat::pf24bit, TRowOrder::BottomUp, 3, 2, 5, 4},
        {TPixelFormat::pf24bit, TRowOrder::TopDown, 3, 2, 5, 4},
        {TPixelFormat::pf24bit, TRowOrder::BottomUp, 5, 4, 2, 1},
        {TPixelFormat::pf8bit, TRowOrder::BottomUp, 3, 3, 7, 2},
        {TPixelFormat::pf1bit, TRowOrder::BottomUp, 3, 2, 13, 3},
        {TPixelFormat::pf4bit, TRowOrder::TopDown, 3, 2, 2, 5},
    };
    for (const Case& c : cases) {
        TBitmap original;
        original.Create(c.format, c.width, c.height, c.order);
        FillPattern(original);
        // The copy starts out sharing the original's pixels, so this also shows that resizing
        // leaves the other holder's pixels as they were; they are the reference below.
        TBitmap bitmap = original;
        // Height changes first, so between the two calls the raster has the old width and the new
        // height. Each setter must keep the overlap by itself.
        bitmap.SetHeight(c.newHeight);
        bitmap.SetWidth(c.newWidth);
        ASSERT_EQ(bitmap.Width(), c.newWidth);
        ASSERT_EQ(bitmap.Height(), c.newHeight);
        EXPECT_EQ(bitmap.RowOrder(), c.order);
        const int bpp = BitsPerPixel(c.format);
        for (int r = 0; r < c.newHeight; ++r) {
            // Comparing bits rather than bytes shows what happens inside a shared byte. A 1-bit
            // row widened from 3 to 13 pixels keeps bits 0 to 2, while bits 3 to 7 of that same
            // byte must turn white although the pattern had left values there.
            for (int bit = 0; bit < c.newWidth * bpp; ++bit) {
                // The leftmost pixel sits in the highest bits of its byte, so bit 0 of the row is
                // read with a shift of 7.
                const int pixelBit = 7 - bit % 8;
                const int got = (bitmap.ScanLine(r)[bit / 8] >> pixelBit) & 1;
                const bool kept = r < c.height && bit < c.width * bpp;
                // White is every bit set, in the palette formats too, where it means the highest
                // index.
                const int want = kept ? (original.ScanLine(r)[bit / 8] >> pixelBit) & 1 : 1;
                ASSERT_EQ(got, want) << "row " << r << " bit " << bit << " of case " << &c - cases;
            }
        }
    }
}

TEST(TBitmap, SettingTheSameSizeChangesNothing)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf24bit, 4, 4);
    FillPattern(bitmap);
    const TBitmap copy = bitmap;
    // Setting the present size must return without taking new pixels or parting shared ones, or
    // the check below fails.
    bitmap.SetWidth(4);
    bitmap.SetHeight(4);
    EXPECT_TRUE(bitmap.SharesPixelsWith(copy));
}

TEST(TBitmap, EmptyMapGrowsWhiteThroughHeightThenWidth)
{
    TBitmap map;
    // A raster of 0 by 0 is valid and already has its format, unlike a fresh bitmap.
    map.Create(TPixelFormat::pf24bit, 0, 0);
    // With a width of 0 the 256 rows hold no bytes, so the height has to be remembered until the
    // width gives them some. The new area must be white, not the zeros that Create leaves.
    map.SetHeight(256);
    EXPECT_EQ(map.Width(), 0);
    map.SetWidth(256);
    ASSERT_EQ(map.Width(), 256);
    for (int r = 0; r < 256; ++r)
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(map.ScanLine(r)[i], 255) << "row " << r << " byte " << i;
}

TEST(TBitmap, CopiesSharePixelsUntilOneIsWritten)
{
    TBitmap map;
    map.Create(TPixelFormat::pf24bit, 256, 256);
    map.SetPalette({TRGBQuad{1, 2, 3, 0}});
    // Being const, the view is read through the const overloads, which do not part the pixels.
    const TBitmap view = map;
    EXPECT_TRUE(view.SharesPixelsWith(map));

    map.ScanLine(7)[9] = 200;  // the map is written after the view took its copy
    EXPECT_FALSE(view.SharesPixelsWith(map));
    // Create fills with zeros, so 0 here means the write to the map did not reach the view.
    EXPECT_EQ(view.ScanLine(7)[9], 0);
    EXPECT_EQ(map.ScanLine(7)[9], 200);
    // Parting the pixels must not lose the palette on either side.
    EXPECT_EQ(view.Palette(), map.Palette());

    TBitmap second = view;
    second.Bits()[0] = 5;  // writing through Bits parts them too
    EXPECT_EQ(view.Bits()[0], 0);
}

TEST(TBitmap, CreateReplacesFactsAndPalette)
{
    TBitmap bitmap;
    // Every property checked below is first set to something other than its default, so a value
    // that survives the second Create shows.
    bitmap.Create(TPixelFormat::pf8bit, 2, 2, TRowOrder::TopDown);
    bitmap.SetCoreHeader(true);
    bitmap.SetResolution(3780, 3780);
    bitmap.SetClrImportant(7);
    bitmap.SetPalette(std::vector<TRGBQuad>(256));
    bitmap.SetColorMasks({0xF800, 0x07E0, 0x001F});

    bitmap.Create(TPixelFormat::pf24bit, 1, 1);
    EXPECT_EQ(bitmap.RowOrder(), TRowOrder::BottomUp);
    EXPECT_FALSE(bitmap.CoreHeader());
    EXPECT_EQ(bitmap.XPelsPerMeter(), 0);
    EXPECT_EQ(bitmap.YPelsPerMeter(), 0);
    EXPECT_EQ(bitmap.ClrImportant(), 0u);
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_TRUE(bitmap.ColorMasks().Plain());
    // 256 entries are accepted above; 257 is the first count refused.
    EXPECT_THROW(bitmap.SetPalette(std::vector<TRGBQuad>(257)), EInvalidGraphicOperation);
}

TEST(TBitmap, SizesThatCannotBeHeldThrowAndLeaveTheBitmap)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case { int width; int height; };
    const Case cases[] = {
        {kMax, kMax},     // past any address space
        {kMax, 10000},    // tens of terabytes
        {1 << 20, 1 << 20},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.Create(TPixelFormat::pf24bit, 2, 2);
        FillPattern(bitmap);
        const TBitmap before = bitmap;
        // The size has to be refused before any member changes, so that the old picture stays
        // whole, still sharing its pixels with the copy.
        EXPECT_THROW(bitmap.Create(TPixelFormat::pf32bit, c.width, c.height), EOutOfResources);
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_TRUE(bitmap.SharesPixelsWith(before));

        // Growing one side of a raster whose other side is already huge.
        TBitmap wide;
        // A huge width with no rows needs no memory and is accepted. The setter then meets the
        // full product: 1048576 by 1048576 pixels at 3 bytes is 3 TiB.
        wide.Create(TPixelFormat::pf24bit, c.width, 0);
        EXPECT_THROW(wide.SetHeight(c.height), EOutOfResources);
        EXPECT_EQ(wide.Height(), 0);
        TBitmap tall;
        tall.Create(TPixelFormat::pf24bit, 0, c.height);
        EXPECT_THROW(tall.SetWidth(c.width), EOutOfResources);
        EXPECT_EQ(tall.Width(), 0);
    }
}

TEST(TBitmap, ARasterLargerThanAllMemoryIsRefusedUpFront)
{
    // Whatever the kernel would promise, a raster that could never be
    // touched whole fails at once rather than when its pages are written.
    const std::uint64_t memory = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
    constexpr int kWidth = 1 << 20;  // rows of 4 MiB at 32 bits
    // One row more than physical memory could hold. With 16 GiB the division gives 4096 rows, so
    // 4097 are asked for.
    const std::uint64_t rows = memory / (std::uint64_t{kWidth} * 4) + 1;
    // The row count is cast to int below, so it must fit or the test would ask for another size.
    ASSERT_LT(rows, static_cast<std::uint64_t>(std::numeric_limits<int>::max()));
    TBitmap bitmap;
    EXPECT_THROW(bitmap.Create(TPixelFormat::pf32bit, kWidth, static_cast<int>(rows)), EOutOfResources)
        << rows << " rows of 4 MiB on a machine with " << memory << " bytes";
    EXPECT_TRUE(bitmap.Empty());
}

TEST(TBitmap, OutOfResourcesCarriesTheSystemText)
{
    TBitmap bitmap;
    try {
        // Goes through try and catch because EXPECT_THROW checks the type alone and cannot look at
        // the message.
        bitmap.Create(TPixelFormat::pf24bit, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
        FAIL() << "no exception";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "システム リソースが足りません");
    }
}

TEST(TBitmap, NegativeSizesAreRefused)
{
    TBitmap bitmap;
    EXPECT_THROW(bitmap.Create(TPixelFormat::pf24bit, -1, 1), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.SetWidth(-1), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.SetHeight(-5), EInvalidGraphicOperation);
    // The refused calls leave the bitmap as it was made, without even the format passed to Create.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
}

TEST(TBitmap, LargeRasterIsZeroFilled)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf24bit, 1500, 1000);  // above the heap threshold
    // Looks at the first, a middle and the last row. A row is 1500 * 3 = 4500 bytes with no
    // padding, and steps of 97 land on varying offsets.
    for (int r : {0, 499, 999})
        for (int i = 0; i < 4500; i += 97)
            ASSERT_EQ(bitmap.ScanLine(r)[i], 0);
}

// Under AddressSanitizer a write just past a raster's last byte must be
// reported whatever the raster's size: small ones from the heap, and those
// of several megabytes that an ordinary build maps straight from the kernel.
TEST(TBitmapDeathTest, AWritePastTheLastByteIsReportedAtEverySize)
{
    if (!kAddressSanitizer)
        GTEST_SKIP() << "only an AddressSanitizer build can see the overrun";
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, so it builds the rasters itself instead of inheriting them through a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case { const char* name; int width; int height; };
    // The second raster is 512 * 3 * 1024 = 1572864 bytes, exactly 384 pages of 4 KiB. Its end
    // falls on a page boundary, where there is no slack to hide an overrun.
    const Case cases[] = {
        {"150 KB", 200, 250},
        {"1.5 MB, whole pages", 512, 1024},
        {"6 MB", 2000, 1000},
        {"48 MB", 4000, 4000},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.Create(TPixelFormat::pf24bit, c.width, c.height);
        // One past the last byte of the raster, row padding included.
        std::uint8_t* const end = bitmap.Bits() + bitmap.ImageSize();
        // The volatile pointer keeps the compiler from dropping writes nobody reads. The child
        // must also die with the heap report: a plain segmentation fault would not match the text.
        EXPECT_DEATH(
            {
                volatile std::uint8_t* past = end;
                for (int i = 0; i < 16; ++i)
                    past[i] = 1;
            },
            "heap-buffer-overflow")
            << c.name << " raster of " << bitmap.ImageSize() << " bytes";
    }
}

}  // namespace
