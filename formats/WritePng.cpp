/*
 * Turns a 24-bit bitmap into an RGB PNG with libspng, either into a memory buffer or straight to a
 * descriptor. Both entry points first check the raster, then create an encoder, choose its
 * destination and hand it to the shared encoding step, so the destination must be set before the
 * header and rows. Rows go in one by one from the top. When writing to a descriptor, a callback
 * records a failure in a shared structure, and the error check rethrows it once libspng has
 * returned.
 */
#include "WritePng.h"

#include "core/OutOfResources.h"
#include "core/Exception.h"

#include <spng.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Written to a descriptor; an exception waits here until libspng has returned.
struct Output {
    int fd = -1;
    std::exception_ptr failure;
};

int WriteToDescriptor(spng_ctx*, void* user, void* data, std::size_t length)
{
    auto* output = static_cast<Output*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        // One call may take only part of the data: if 10 bytes are due and 4 go out, the loop
        // comes round with the remaining 6.
        const ssize_t done = write(output->fd, bytes, length);
        if (done < 0 && errno == EINTR)
            continue;
        // A zero return sets no errno, so it is reported as EIO; looping on it might never end.
        if (done <= 0) {
            const int error = done < 0 ? errno : EIO;
            output->failure = std::make_exception_ptr(EWriteError(std::string("cannot be written: ") + std::strerror(error)));
            return SPNG_IO_ERROR;
        }
        bytes += done;
        length -= static_cast<std::size_t>(done);
    }
    return 0;
}

void Check(int error, const Output* output)
{
    if (error == 0)
        return;
    // The stored exception comes first, since it carries the system's reason, while libspng's code
    // says only that I/O failed.
    if (output != nullptr && output->failure)
        std::rethrow_exception(output->failure);
    if (error == SPNG_EMEM)
        throw EOutOfResources(kOutOfResourcesMessage);
    // Our own picture and settings: anything else is a fault of ours, reported as such.
    throw EInvalidGraphicOperation(std::string("PNG encoding failed: ") + spng_strerror(error));
}

// Sets the header and the rows of the encoder, which already knows where to write.
void Encode(spng_ctx* ctx, const TBitmap& bitmap, const Output* output)
{
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(bitmap.Width());
    header.height = static_cast<std::uint32_t>(bitmap.Height());
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    Check(spng_set_ihdr(ctx, &header), output);
    // No pixels are passed here: progressive mode only prepares for the row calls below, and
    // finalizing ends the PNG after the last row.
    Check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE), output);

    const int width = bitmap.Width();
    // Rows are packed without padding, so 5 pixels take 15 bytes.
    std::unique_ptr<std::uint8_t[]> rgb(new (std::nothrow) std::uint8_t[std::size_t{3} * width]);
    if (!rgb)
        throw EOutOfResources(kOutOfResourcesMessage);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* bgr = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            rgb[3 * x] = bgr[3 * x + 2];
            rgb[3 * x + 1] = bgr[3 * x + 1];
            rgb[3 * x + 2] = bgr[3 * x];
        }
        const int error = spng_encode_row(ctx, rgb.get(), std::size_t{3} * width);
        // The last row returns SPNG_EOI, which means success; with 3 rows, the first two return 0
        // and the third SPNG_EOI.
        if (error != SPNG_EOI)
            Check(error, output);
    }
}

void CheckRaster(const TBitmap& bitmap)
{
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation("only a 24-bit picture can be written as PNG");
    if (bitmap.Empty())
        throw EInvalidGraphicOperation("an empty picture cannot be written as PNG");
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const TBitmap& bitmap)
{
    CheckRaster(bitmap);
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        throw EOutOfResources(kOutOfResourcesMessage);
    Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), nullptr);
    Encode(ctx.get(), bitmap, nullptr);

    std::size_t size = 0;
    int error = 0;
    // The caller owns this malloc'd buffer, so it is freed even if the copy below throws.
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
    Check(error, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(png.get());
    return TranslateBadAlloc([&] { return std::vector<std::uint8_t>(bytes, bytes + size); });
}

void WritePng(const TBitmap& bitmap, int fd)
{
    CheckRaster(bitmap);
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        throw EOutOfResources(kOutOfResourcesMessage);
    // libspng keeps this address, so the structure must live until encoding is over.
    Output output{fd, nullptr};
    Check(spng_set_png_stream(ctx.get(), WriteToDescriptor, &output), &output);
    Encode(ctx.get(), bitmap, &output);
}
