#include "ReadPng.h"

#include "PngChunkFilter.h"

#include "core/OutOfResources.h"
#include "core/Exception.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Where each Adam7 pass starts and how far apart its pixels are.
constexpr std::array<std::uint32_t, 7> kPassX{0, 4, 0, 2, 0, 1, 0};
constexpr std::array<std::uint32_t, 7> kPassDx{8, 8, 4, 4, 2, 2, 1};
constexpr int kLastPass = 6;

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// The source as libspng reads it: only the chunks it needs. An exception
// from the source or the filter cannot pass through libspng's C frames, so it
// waits here until libspng has returned.
struct Stream {
    PngChunkFilter chunks;
    std::exception_ptr failure;
};

int ReadStream(spng_ctx*, void* user, void* destination, std::size_t length)
{
    auto* stream = static_cast<Stream*>(user);
    try {
        return stream->chunks.Read({static_cast<std::uint8_t*>(destination), length}) ? 0 : SPNG_IO_EOF;
    } catch (...) {
        stream->failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

void Check(int error, const Stream& stream)
{
    if (error == 0)
        return;
    if (stream.failure)
        std::rethrow_exception(stream.failure);
    if (error == SPNG_EMEM)
        ThrowOutOfResources();
    throw EDamaged(std::string("damaged PNG file: ") + spng_strerror(error));
}

const char* ColourName(std::uint8_t colourType)
{
    switch (colourType) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        return "grey";
    case SPNG_COLOR_TYPE_TRUECOLOR:
        return "rgb";
    case SPNG_COLOR_TYPE_INDEXED:
        return "palette";
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        return "grey+alpha";
    default:
        return "rgba";
    }
}

// Turns stored scanlines (samples big-endian, as in the file) into
// Blue, Green, Red pixels.
class PixelConverter {
public:
    // `transparency` is the picture's tRNS chunk, or null.
    PixelConverter(const spng_ihdr& header, const spng_plte* palette, const spng_trns* transparency) :
        colourType_(header.color_type), depth_(header.bit_depth)
    {
        if (palette != nullptr)
            for (std::uint32_t i = 0; i < palette->n_entries && i < 256; ++i)
                palette_[i] = {palette->entries[i].blue, palette->entries[i].green, palette->entries[i].red};
        if (transparency != nullptr) {
            keyed_ = true;
            paletteAlpha_.fill(255);  // entries past the chunk's are opaque
            for (std::uint32_t i = 0; i < transparency->n_type3_entries && i < 256; ++i)
                paletteAlpha_[i] = transparency->type3_alpha[i];
            key_ = {transparency->red, transparency->green, transparency->blue};
            greyKey_ = transparency->gray;
        }
        if (colourType_ == SPNG_COLOR_TYPE_GRAYSCALE && depth_ < 8) {
            // 255 / (2^n - 1) is a whole number (255, 85, 17) for n = 1, 2, 4.
            const unsigned scale = 255u / ((1u << depth_) - 1u);
            for (unsigned v = 0; v < (1u << depth_); ++v)
                palette_[v] = {static_cast<std::uint8_t>(v * scale), static_cast<std::uint8_t>(v * scale),
                               static_cast<std::uint8_t>(v * scale)};
        }
    }

    bool HasAlpha() const noexcept
    {
        return keyed_ || colourType_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
               colourType_ == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    }

    // The alpha samples of count pixels from raw to out, step bytes apart in
    // out; a 16-bit alpha that is not 0 stays above 0. Without alpha samples,
    // tRNS gives it: a palette entry's alpha, or 0 for the one grey or colour
    // it names (samples as stored, before any scaling) and 255 for the rest.
    void Alpha(const std::uint8_t* raw, std::uint32_t count, std::uint8_t* out, std::size_t step) const
    {
        if (keyed_)
            return KeyedAlpha(raw, count, out, step);
        const std::size_t samples = colourType_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2 : 4;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::size_t i = x * samples + samples - 1;
            if (depth_ == 16) {
                const std::uint32_t v = static_cast<std::uint32_t>(raw[2 * i]) << 8 | raw[2 * i + 1];
                out[x * step] = v == 0 ? 0 : std::max<std::uint8_t>(1, To8(v));
            } else {
                out[x * step] = raw[i];
            }
        }
    }

    // count pixels from raw to out, step bytes apart in out.
    void Convert(const std::uint8_t* raw, std::uint32_t count, std::uint8_t* out, std::size_t step) const
    {
        const bool wide = depth_ == 16;
        const auto sample = [&](std::size_t i) -> std::uint8_t {
            return wide ? To8(static_cast<std::uint32_t>(raw[2 * i]) << 8 | raw[2 * i + 1]) : raw[i];
        };
        const auto put = [&](std::uint32_t x, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
            std::uint8_t* p = out + x * step;
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        };
        if (depth_ < 8) {
            // Grey or palette: pixels packed from the high bits of each byte down.
            const unsigned perByte = 8u / depth_;
            const unsigned mask = (1u << depth_) - 1u;
            for (std::uint32_t x = 0; x < count; ++x) {
                const unsigned shift = 8u - depth_ * (1u + x % perByte);
                const auto& c = palette_[(raw[x / perByte] >> shift) & mask];
                put(x, c[0], c[1], c[2]);
            }
            return;
        }
        switch (colourType_) {
        case SPNG_COLOR_TYPE_INDEXED:
            for (std::uint32_t x = 0; x < count; ++x)
                put(x, palette_[raw[x]][0], palette_[raw[x]][1], palette_[raw[x]][2]);
            break;
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: {
            const std::size_t samples = colourType_ == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : 2;
            for (std::uint32_t x = 0; x < count; ++x) {
                const std::uint8_t grey = sample(x * samples);
                put(x, grey, grey, grey);
            }
            break;
        }
        default: {
            const std::size_t samples = colourType_ == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
            for (std::uint32_t x = 0; x < count; ++x)
                put(x, sample(x * samples + 2), sample(x * samples + 1), sample(x * samples));
            break;
        }
        }
    }

private:
    void KeyedAlpha(const std::uint8_t* raw, std::uint32_t count, std::uint8_t* out, std::size_t step) const
    {
        // Sample i as stored: packed from the high bits of each byte down, a byte, or two big-endian.
        const auto stored = [&](std::size_t i) -> unsigned {
            if (depth_ < 8) {
                const unsigned perByte = 8u / depth_;
                return (raw[i / perByte] >> (8u - depth_ * (1u + i % perByte))) & ((1u << depth_) - 1u);
            }
            return depth_ == 16 ? unsigned{raw[2 * i]} << 8 | raw[2 * i + 1] : raw[i];
        };
        for (std::uint32_t x = 0; x < count; ++x) {
            std::uint8_t alpha = 255;
            if (colourType_ == SPNG_COLOR_TYPE_INDEXED)
                alpha = paletteAlpha_[stored(x)];
            else if (colourType_ == SPNG_COLOR_TYPE_GRAYSCALE)
                alpha = stored(x) == greyKey_ ? 0 : 255;
            else if (stored(3 * x) == key_[0] && stored(3 * x + 1) == key_[1] && stored(3 * x + 2) == key_[2])
                alpha = 0;
            out[x * step] = alpha;
        }
    }

    // round(v * 255 / 65535) = round(v / 257); v / 257 never ends in exactly .5.
    static std::uint8_t To8(std::uint32_t v) { return static_cast<std::uint8_t>((v + 128) / 257); }

    std::uint8_t colourType_;
    std::uint8_t depth_;
    std::array<std::array<std::uint8_t, 3>, 256> palette_{};
    bool keyed_ = false;  // transparency from tRNS
    std::array<std::uint8_t, 256> paletteAlpha_{};
    std::array<unsigned, 3> key_{};  // red, green, blue
    unsigned greyKey_ = 0;
};

std::uint32_t PassWidth(int pass, std::uint32_t width)
{
    return width > kPassX[pass] ? (width - kPassX[pass] + kPassDx[pass] - 1) / kPassDx[pass] : 0;
}

}  // namespace

void ReadPng(ByteSource& source, const PixelBudget& budget, RowSink& sink)
{
    // Every chunk's CRC is still checked, the image data's included, so a
    // changed byte is still found; zlib's own checksum of the same bytes was
    // a second pass over them that found nothing more.
    Context ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (!ctx)
        ThrowOutOfResources();
    // Transparency is read only for a sink that asks for alpha: the colours never depend on it.
    Stream stream{PngChunkFilter(source, sink.WantsAlpha()), nullptr};
    Check(spng_set_png_stream(ctx.get(), ReadStream, &stream), stream);

    spng_ihdr header{};
    Check(spng_get_ihdr(ctx.get(), &header), stream);
    PictureInfo info;
    info.format = PictureFormat::Png;
    info.width = static_cast<int>(header.width);  // libspng keeps both below 2^31
    info.height = static_cast<int>(header.height);
    info.bitDepth = header.bit_depth;
    info.colour = ColourName(header.color_type);
    info.interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    CheckBudget(info, budget);

    spng_plte palette{};
    const bool indexed = header.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (indexed)
        Check(spng_get_plte(ctx.get(), &palette), stream);
    spng_trns transparency{};
    bool keyed = false;
    if (sink.WantsAlpha()) {
        const int found = spng_get_trns(ctx.get(), &transparency);
        if (found != SPNG_ECHUNKAVAIL)
            Check(found, stream);
        keyed = found == 0;
    }
    const PixelConverter converter(header, indexed ? &palette : nullptr, keyed ? &transparency : nullptr);

    sink.Begin(info);

    // No transparency, no gamma: the stored samples as they are.
    Check(spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE), stream);
    std::size_t rawSize = 0;
    Check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &rawSize), stream);
    const std::uint32_t width = header.width;
    const std::uint32_t height = header.height;
    const std::size_t rowBytes = std::size_t{3} * width;
    // Alpha goes beside the colours only to a sink that asks for it.
    const bool alpha = sink.WantsAlpha() && converter.HasAlpha();
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> alphaRow;
    std::unique_ptr<std::uint8_t[]> evenRows;
    std::unique_ptr<std::uint8_t[]> evenAlpha;
    // Interlaced, the even rows are held until the last pass brings the odd ones.
    const std::uint64_t evenRowCount = (height + 1) / 2;
    const TReservation held =
        info.interlaced ? ReserveFor(info, budget, (rowBytes + (alpha ? width : 0)) * evenRowCount) : TReservation{};
    TranslateBadAlloc([&] {
        raw.resize(rawSize / height);
        row.resize(rowBytes);
        if (alpha)
            alphaRow.resize(width);
        // Left unfilled: each pixel of an even row is written by exactly one of
        // the first six passes before the row is given out.
        if (info.interlaced)
            evenRows.reset(new std::uint8_t[rowBytes * ((height + 1) / 2)]);
        if (info.interlaced && alpha)
            evenAlpha.reset(new std::uint8_t[std::size_t{width} * ((height + 1) / 2)]);
    });
    const auto evenRow = [&](std::uint32_t y) { return evenRows.get() + rowBytes * (y / 2); };
    const auto evenAlphaRow = [&](std::uint32_t y) { return evenAlpha.get() + std::size_t{width} * (y / 2); };
    const auto give = [&](std::uint32_t y, const std::uint8_t* bgr, const std::uint8_t* a) {
        if (alpha)
            sink.RowWithAlpha(static_cast<int>(y), {bgr, rowBytes}, {a, width});
        else
            sink.Row(static_cast<int>(y), {bgr, rowBytes});
    };
    std::uint32_t nextRow = 0;  // the next row the sink gets
    const auto giveEvenRowsBefore = [&](std::uint32_t end) {
        for (; nextRow < end; nextRow += 2)
            give(nextRow, evenRow(nextRow), alpha ? evenAlphaRow(nextRow) : nullptr);
    };

    for (;;) {
        spng_row_info where{};
        int error = spng_get_row_info(ctx.get(), &where);
        if (error == SPNG_EOI)
            break;
        Check(error, stream);
        error = spng_decode_scanline(ctx.get(), raw.data(), raw.size());
        if (error != SPNG_EOI)
            Check(error, stream);
        const std::uint32_t y = where.row_num;
        if (!info.interlaced || where.pass == kLastPass) {
            // The last pass brings the odd rows whole, in order.
            if (info.interlaced)
                giveEvenRowsBefore(y);
            converter.Convert(raw.data(), width, row.data(), 3);
            if (alpha)
                converter.Alpha(raw.data(), width, alphaRow.data(), 1);
            give(y, row.data(), alphaRow.data());
            if (info.interlaced)
                nextRow = y + 1;
        } else {
            const int pass = where.pass;
            converter.Convert(raw.data(), PassWidth(pass, width), evenRow(y) + 3 * kPassX[pass], 3 * kPassDx[pass]);
            if (alpha)
                converter.Alpha(raw.data(), PassWidth(pass, width), evenAlphaRow(y) + kPassX[pass], kPassDx[pass]);
        }
        if (error == SPNG_EOI)
            break;
    }
    if (info.interlaced)
        giveEvenRowsBefore(height);

    // The chunks after the pixels, through IEND, so a file cut short or with a
    // bad checksum there is refused too.
    Check(spng_decode_chunks(ctx.get()), stream);
    if (stream.chunks.Orientation() != 1)
        sink.Oriented(stream.chunks.Orientation());
}
