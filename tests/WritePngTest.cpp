/*
 * Runs computed bitmaps through the PNG encoder, decodes the bytes with libspng and compares them
 * with RGB triples taken straight from the bitmap. The descriptor variant is then held to the
 * in-memory one byte for byte, so the pixel check carries over to it. The remaining tests pin the
 * errors: a device that takes no bytes, and bitmaps that cannot be encoded.
 */
#include "formats/WritePng.h"

#include "core/Exception.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Bytes step by 13 along a row and by 71 between rows, so a swapped channel or a shifted row
// shows. The cast wraps at 256: row 0 begins 5, 18, 31, and its byte 20 is 265, stored as 9.
TBitmap Picture(int width, int height, TRowOrder order)
{
    TBitmap bitmap;
    bitmap.Create(TPixelFormat::pf24bit, width, height, order);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x)
            bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 13 + y * 71 + 5);
    return bitmap;
}

// libspng's own decode to RGB, with the header checked.
std::vector<std::uint8_t> DecodeRgb(const std::vector<std::uint8_t>& png, int width, int height)
{
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr header{};
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // function must return one.
    EXPECT_EQ(spng_get_ihdr(ctx, &header), 0);
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(height));
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(header.interlace_method, SPNG_INTERLACE_NONE);
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
    std::vector<std::uint8_t> rgb(size);
    EXPECT_EQ(spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
    return rgb;
}

std::vector<std::uint8_t> ExpectedRgb(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            // The bitmap holds blue first, the decoded PNG red first: Picture's first pixel, bytes
            // 5, 18, 31, is expected as 31, 18, 5.
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

TEST(WritePngTest, ReadsBackThroughLibspngAsTheSamePixels)
{
    // Widths whose rows carry padding in the raster; both row orders.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{256, 256}, std::pair{7, 40}})
        for (const TRowOrder order : {TRowOrder::BottomUp, TRowOrder::TopDown}) {
            const TBitmap bitmap = Picture(width, height, order);
            EXPECT_EQ(DecodeRgb(EncodePng(bitmap), width, height), ExpectedRgb(bitmap)) << width << "x" << height;
        }
}

TEST(WritePngTest, TheDescriptorGetsTheSameBytes)
{
    const TBitmap bitmap = Picture(300, 200, TRowOrder::BottomUp);
    const int fd = memfd_create("png", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    WritePng(bitmap, fd);
    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<std::uint8_t> written(static_cast<std::size_t>(size));
    // pread takes its own offset, so the position lseek left at the end does not matter.
    ASSERT_EQ(pread(fd, written.data(), written.size(), 0), size);
    close(fd);
    EXPECT_EQ(written, EncodePng(bitmap));
}

TEST(WritePngTest, AFailedWriteIsAWriteError)
{
    // Linux answers writes to /dev/full with ENOSPC, whose text ends the message expected below.
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        WritePng(Picture(4, 4, TRowOrder::BottomUp), fd);
        ADD_FAILURE() << "written to a full device";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "cannot be written: No space left on device");
    }
    close(fd);
}

TEST(WritePngTest, OnlyNonEmpty24BitPicturesAreWritten)
{
    // This one has pixels, so only its format can be the reason; the next is 24-bit, so only its
    // size can.
    TBitmap palette;
    palette.Create(TPixelFormat::pf8bit, 2, 2);
    TBitmap empty;
    empty.Create(TPixelFormat::pf24bit, 0, 0);
    EXPECT_THROW(EncodePng(palette), EInvalidGraphicOperation);
    EXPECT_THROW(EncodePng(empty), EInvalidGraphicOperation);
    EXPECT_THROW(EncodePng(TBitmap{}), EInvalidGraphicOperation);
}

}  // namespace
