/*
 * Checks ConvertTo24Bit, which turns a raster of another depth into a 24-bit one in place. The
 * tests fill small rasters by hand, convert them and compare the pixels as hex text, red first,
 * with colours worked out apart from the converter, from the palette or in floating point. Others
 * check what becomes of resolution, masks, palette, row order and copies that shared the old
 * pixels.
 */
#include "bmp/ConvertTo24Bit.h"

#include "BmpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// A raster of one row whose pixels hold the given palette indices.
TBitmap PaletteRow(TPixelFormat format, const std::vector<int>& indices, const std::vector<TRGBQuad>& palette)
{
    TBitmap bitmap;
    bitmap.Create(format, static_cast<int>(indices.size()), 1);
    const int bits = BitsPerPixel(format);
    std::uint8_t* row = bitmap.ScanLine(0);
    for (std::size_t x = 0; x < indices.size(); ++x) {
        const std::size_t bit = x * bits;
        // Pixels fill a byte from its high bits down. With 4 bits, pixel 1 starts at bit 4 and is
        // shifted by 8 - 4 - 4 = 0, into the low half. The bits are ORed in, so the row must start
        // out zero.
        row[bit / 8] |= static_cast<std::uint8_t>(indices[x] << (8 - bits - bit % 8));
    }
    bitmap.SetPalette(palette);
    return bitmap;
}

// Entry i is a colour no other entry has: red i, green 255 - i, blue 3 i.
std::vector<TRGBQuad> DistinctPalette(int n)
{
    std::vector<TRGBQuad> palette;
    // TRGBQuad lists blue first. 3 i wraps from entry 86 on, where 258 becomes 2, but red alone
    // keeps up to 256 entries apart.
    for (int i = 0; i < n; ++i)
        palette.push_back({static_cast<std::uint8_t>(3 * i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i), 0});
    return palette;
}

std::string ColourText(const TRGBQuad& e)
{
    // Six hex digits and the closing zero need seven of the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", e.rgbRed, e.rgbGreen, e.rgbBlue);
    return text;
}

TEST(ConvertTo24Bit, LeavesA24BitRasterExactlyAsItIs)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf24bit, 3, 2, TRowOrder::TopDown);
    // Three pixels take 9 bytes and each row is padded to 12, so ImageSize also reaches the bytes
    // no pixel uses.
    for (std::size_t i = 0; i < bitmap.ImageSize(); ++i)
        bitmap.Bits()[i] = static_cast<std::uint8_t>(i * 37 + 1);  // padding bytes too
    bitmap.SetResolution(100, 200);
    bitmap.SetClrImportant(5);
    bitmap.SetCoreHeader(true);
    bitmap.SetPalette({{1, 2, 3, 4}});
    // Shares the pixels with the raster; if the conversion wrote to them or replaced them, the
    // sharing would end.
    const TBitmap before = bitmap;

    ConvertTo24Bit(bitmap);
    EXPECT_TRUE(bitmap.SharesPixelsWith(before)) << "the pixels were copied or rewritten";
    EXPECT_EQ(bitmap.RowOrder(), TRowOrder::TopDown);
    EXPECT_EQ(bitmap.XPelsPerMeter(), 100);
    EXPECT_EQ(bitmap.YPelsPerMeter(), 200);
    EXPECT_EQ(bitmap.ClrImportant(), 5u);
    EXPECT_TRUE(bitmap.CoreHeader());
    EXPECT_EQ(bitmap.Palette().size(), 1u);
    EXPECT_EQ(std::memcmp(bitmap.Bits(), before.Bits(), before.ImageSize()), 0);
}

TEST(ConvertTo24Bit, PalettePixelsTakeTheirEntrysColour)
{
    struct Case { TPixelFormat format; int entries; };
    const Case cases[] = {
        {TPixelFormat::pf1bit, 2}, {TPixelFormat::pf2bit, 4}, {TPixelFormat::pf4bit, 16}, {TPixelFormat::pf8bit, 256},
    };
    for (const Case& c : cases) {
        const std::vector<TRGBQuad> palette = DistinctPalette(c.entries);
        // Every width up to 13 covers each part-filled last byte and the 8-bit tail.
        for (int width = 1; width <= 13; ++width) {
            std::vector<int> indices;
            // The step 7 is odd and the palette sizes are powers of two, so the indices pass
            // through the whole palette before repeating: with 4 entries 3, 2, 1, 0.
            for (int x = 0; x < width; ++x)
                indices.push_back((x * 7 + 3) % c.entries);
            TBitmap bitmap = PaletteRow(c.format, indices, palette);
            ConvertTo24Bit(bitmap);
            ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
            std::string expected;
            for (int x = 0; x < width; ++x)
                expected += (x > 0 ? " " : "") + ColourText(palette[indices[x]]);
            EXPECT_EQ(PictureText(bitmap), expected) << BitsPerPixel(c.format) << " bits, width " << width;
        }
    }
}

TEST(ConvertTo24Bit, IndicesPastAShortPaletteAreBlack)
{
    // Index 2 is the first past the two entries and 200 is far past them. Entry 0 is blue 10,
    // green 20, red 30, which reads 1e140a.
    TBitmap bitmap = PaletteRow(TPixelFormat::pf8bit, {0, 1, 2, 200}, {{10, 20, 30, 0}, {40, 50, 60, 0}});
    ConvertTo24Bit(bitmap);
    EXPECT_EQ(PictureText(bitmap), "1e140a 3c3228 000000 000000");
}

// round(v * 255 / (2^n - 1)), worked out in floating point.
std::uint8_t Widened(std::uint32_t v, int n)
{
    // With 5 bits, 16 gives 16 * 255 / 31 = 131.6, so 132, where a plain shift would give 128. The
    // largest value gives exactly 255.
    return static_cast<std::uint8_t>(std::lround(v * 255.0 / ((1u << n) - 1)));
}

TEST(ConvertTo24Bit, WidensEveryChannelValueByRounding)
{
    struct Case { TPixelFormat format; TColorMasks masks; int redBits, greenBits, blueBits; };
    // Empty masks stand for 5-5-5. The last case puts red in the lowest bits, so a converter that
    // takes the usual channel order for granted fails.
    const Case cases[] = {
        {TPixelFormat::pf16bit, {}, 5, 5, 5},
        {TPixelFormat::pf16bit, {0xF800, 0x07E0, 0x001F}, 5, 6, 5},
        {TPixelFormat::pf16bit, {0x0F00, 0x00F0, 0x000F}, 4, 4, 4},
        {TPixelFormat::pf32bit, {0x3FF00000, 0x000FFC00, 0x000003FF}, 10, 10, 10},
        {TPixelFormat::pf32bit, {0x00FF0000, 0x0000FF00, 0x000000FF}, 8, 8, 8},
        {TPixelFormat::pf32bit, {0x00000007, 0x00000038, 0x000001C0}, 3, 3, 3},
    };
    for (const Case& c : cases) {
        // The bitmap is given the case's own masks, empty ones included; the pixels are built with
        // the masks those stand for.
        const TColorMasks masks = c.masks.Plain() ? TColorMasks{0x7C00, 0x03E0, 0x001F} : c.masks;
        const int most = std::max({c.redBits, c.greenBits, c.blueBits});
        // Wide enough for the widest channel to take each of its values: 64 pixels for 5-6-5, 1024
        // for 10 bits. Narrower channels wrap and repeat.
        const int width = std::min(1 << most, 1024);
        TBitmap bitmap;
        bitmap.Create(c.format, width, 1);
        bitmap.SetColorMasks(c.masks);
        const int bytes = BitsPerPixel(c.format) / 8;
        // Pixel x holds channel value x (wrapped to each channel's range) in all three.
        auto place = [](std::uint32_t v, std::uint32_t mask) { return (v << std::countr_zero(mask)) & mask; };
        for (int x = 0; x < width; ++x) {
            // place shifts a value up to its mask's lowest bit and cuts off what does not fit: 1
            // under mask 0x07E0 becomes 0x20. The bytes are then stored lowest first.
            const std::uint32_t pixel = place(x, masks.Red) | place(x, masks.Green) | place(x, masks.Blue);
            for (int i = 0; i < bytes; ++i)
                bitmap.ScanLine(0)[bytes * x + i] = static_cast<std::uint8_t>(pixel >> (8 * i));
        }
        ConvertTo24Bit(bitmap);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bitmap.ScanLine(0) + 3 * x;
            const int wantRed = Widened(x & ((1u << c.redBits) - 1), c.redBits);
            const int wantGreen = Widened(x & ((1u << c.greenBits) - 1), c.greenBits);
            const int wantBlue = Widened(x & ((1u << c.blueBits) - 1), c.blueBits);
            if (p[2] != wantRed || p[1] != wantGreen || p[0] != wantBlue) {
                ADD_FAILURE() << c.redBits << "-" << c.greenBits << "-" << c.blueBits << " bits, value " << x
                              << ": expected rgb " << wantRed << "," << wantGreen << "," << wantBlue << " came "
                              << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
                // One report per case is enough; a wrong rule could otherwise print up to 1024.
                break;
            }
        }
    }
}

TEST(ConvertTo24Bit, ThirtyTwoBitPixelsDropTheirFourthByte)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf32bit, 2, 1);
    // The fourth bytes 0xEE and 0xFF differ, and neither may show in the result.
    const std::uint8_t pixels[] = {0x11, 0x22, 0x33, 0xEE, 0x44, 0x55, 0x66, 0xFF};
    std::memcpy(bitmap.ScanLine(0), pixels, sizeof pixels);
    ConvertTo24Bit(bitmap);
    EXPECT_EQ(PictureText(bitmap), "332211 665544");
}

TEST(ConvertTo24Bit, GivesABottomUpRasterWithTheFileFactsCleared)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf8bit, 2, 3, TRowOrder::TopDown);
    for (int r = 0; r < 3; ++r)
        bitmap.ScanLine(r)[0] = static_cast<std::uint8_t>(r);
    bitmap.SetPalette(DistinctPalette(3));
    bitmap.SetResolution(3780, 3780);
    bitmap.SetClrImportant(3);
    bitmap.SetCoreHeader(true);
    // Masks mean nothing to an 8-bit raster; they are set so that their clearing can be seen.
    bitmap.SetColorMasks({1, 2, 4});

    ConvertTo24Bit(bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.RowOrder(), TRowOrder::BottomUp);
    EXPECT_EQ(bitmap.XPelsPerMeter(), 0);
    EXPECT_EQ(bitmap.YPelsPerMeter(), 0);
    EXPECT_EQ(bitmap.ClrImportant(), 0u);
    EXPECT_TRUE(bitmap.CoreHeader()) << "the core-header mark is kept";
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_TRUE(bitmap.ColorMasks().Plain());
    // The first pixel of row r has index r and the second stays 0, so row 1 starts with red 1,
    // green 254, blue 3. The rows keep their places in the picture although storage turns from
    // top-down to bottom-up.
    EXPECT_EQ(PictureText(bitmap), "00ff00 00ff00 / 01fe03 00ff00 / 02fd06 00ff00");
}

TEST(ConvertTo24Bit, AnEmptyRasterBecomesAnEmpty24BitOne)
{
    // The core-header mark is tried both ways, as it has to survive even where there are no pixels
    // to convert.
    for (bool core : {false, true}) {
        TBitmap bitmap;
        bitmap.SetCoreHeader(core);
        ConvertTo24Bit(bitmap);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 0);
        EXPECT_EQ(bitmap.CoreHeader(), core);
    }
}

TEST(ConvertTo24Bit, TheOldRasterIsLeftToItsOtherCopies)
{
    TBitmap bitmap = PaletteRow(TPixelFormat::pf8bit, {1}, DistinctPalette(2));
    // Shares the 8-bit pixels, so the conversion must build a new raster instead of writing over
    // the old one.
    const TBitmap copy = bitmap;
    ConvertTo24Bit(bitmap);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(copy.ScanLine(0)[0], 1);
    EXPECT_EQ(copy.Palette().size(), 2u);
}

}  // namespace
