#include "ReadWebp.h"

#include "ExifOrientation.h"

#include "core/Exception.h"
#include "core/OutOfResources.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRiffHeaderBytes = 12;  // "RIFF", size, "WEBP"
constexpr std::size_t kChunkHeaderBytes = 8;  // tag, size
constexpr std::size_t kVp8xPayloadBytes = 10;
constexpr std::size_t kPiece = std::size_t{1} << 16;
constexpr std::uint8_t kAnimationFlag = 0x02;
constexpr std::uint8_t kExifFlag = 0x08;
constexpr std::uint8_t kAlphaFlag = 0x10;

// A still picture's file holds at most this much per pixel of its canvas
// (lossless at its worst takes a little over four), besides its metadata.
constexpr std::uint64_t kMostStillBytesPerPixel = 16;
constexpr std::uint64_t kMostMetadataBytes = std::uint64_t{64} << 20;

[[noreturn]] void Damaged(const std::string& reason)
{
    throw EDamaged("damaged WebP file: " + reason);
}

// Only a program linked against another libwebp than it was built with,
// which can read no WebP picture at all.
[[noreturn]] void MismatchedLibrary()
{
    throw ENotSupported("the WebP library does not match the one the program was built with");
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t Le24(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

// What the first bytes say, before anything large is read or allocated.
struct WebpHeader {
    bool animated = false;
    bool exif = false;
    bool lossy = false;  // known to be VP8 rather than lossless VP8L
    PictureInfo info;
};

void Check(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OK:
        return;
    case VP8_STATUS_OUT_OF_MEMORY:
        ThrowOutOfResources();
    case VP8_STATUS_NOT_ENOUGH_DATA:
        Damaged("cut short");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        Damaged("its bitstream uses a feature libwebp does not decode");
    default:
        Damaged("bad bitstream");
    }
}

// Appends up to `count` bytes from the source, growing the buffer only as
// they arrive; returns whether all came.
bool ReadOn(ByteSource& source, std::vector<std::uint8_t>& bytes, std::uint64_t count)
{
    while (count > 0) {
        const std::size_t had = bytes.size();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
        TranslateBadAlloc([&] { bytes.resize(had + want); });
        const std::size_t got = source.Read(std::span(bytes).subspan(had));
        bytes.resize(had + got);
        if (got < want)
            return false;
        count -= got;
    }
    return true;
}

// The file's length by its RIFF header, without the pad byte of an odd size.
std::uint64_t RiffLength(std::span<const std::uint8_t> riffHeader)
{
    if (std::memcmp(riffHeader.data(), "RIFF", 4) != 0 || std::memcmp(riffHeader.data() + 8, "WEBP", 4) != 0)
        Damaged("not a RIFF WEBP container");
    const std::uint32_t riffSize = Le32(riffHeader.data() + 4);
    if (riffSize < 4 + kChunkHeaderBytes)
        Damaged("its RIFF size " + std::to_string(riffSize) + " is too small for a chunk");
    return kChunkHeaderBytes + std::uint64_t{riffSize};
}

// The first chunk's header fields: flags and canvas. `bytes` holds the start
// of the file, at most its extent; allCame says whether the source had all asked for.
WebpHeader ParseHeader(std::span<const std::uint8_t> bytes, bool allCame)
{
    WebpHeader header;
    PictureInfo& info = header.info;
    info.format = PictureFormat::Webp;
    info.bitDepth = 8;
    bool alpha = false;
    const std::uint8_t* chunk = bytes.data() + kRiffHeaderBytes;
    if (bytes.size() >= kRiffHeaderBytes + 4 && std::memcmp(chunk, "VP8X", 4) == 0) {
        // Extended: the canvas and the flags are all in this first chunk, whatever
        // (profiles, metadata) comes before the pixels.
        if (bytes.size() < kRiffHeaderBytes + kChunkHeaderBytes + kVp8xPayloadBytes)
            Damaged("its VP8X chunk is cut short");
        if (Le32(chunk + 4) < kVp8xPayloadBytes)
            Damaged("its VP8X chunk is too small");
        const std::uint8_t flags = chunk[8];
        header.animated = (flags & kAnimationFlag) != 0;
        header.exif = (flags & kExifFlag) != 0;
        alpha = (flags & kAlphaFlag) != 0;
        info.width = static_cast<int>(Le24(chunk + 12) + 1);  // both below 2^24
        info.height = static_cast<int>(Le24(chunk + 15) + 1);
        // The image chunk may lie past the first bytes; unknown is taken as lossless.
        WebPBitstreamFeatures features{};
        header.lossy = !header.animated && WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK &&
                       features.format == 1;
    } else {
        WebPBitstreamFeatures features{};
        const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        if (status == VP8_STATUS_NOT_ENOUGH_DATA && allCame)
            Damaged("bad bitstream");
        Check(status);
        alpha = features.has_alpha != 0;
        header.lossy = features.format == 1;
        info.width = features.width;
        info.height = features.height;
    }
    info.colour = alpha ? "rgba" : "rgb";
    return header;
}

struct DecBufferFreer {
    void operator()(WebPDecBuffer* buffer) const noexcept { WebPFreeDecBuffer(buffer); }
};

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const noexcept { WebPAnimDecoderDelete(decoder); }
};

// Rows of Blue, Green, Red, Alpha pixels given as three bytes a pixel, with
// their alpha where the sink gets it.
class BgraRows {
public:
    BgraRows(RowSink& sink, int width, bool alpha) : sink_(sink), width_(static_cast<std::size_t>(width)), alpha_(alpha)
    {
        TranslateBadAlloc([&] {
            row_.resize(3 * width_);
            alphaRow_.resize(width_);
        });
    }

    void Give(int y, const std::uint8_t* in)
    {
        for (std::size_t x = 0; x < width_; ++x) {
            std::memcpy(&row_[3 * x], in + 4 * x, 3);
            alphaRow_[x] = in[4 * x + 3];
        }
        if (alpha_)
            sink_.RowWithAlpha(y, row_, alphaRow_);
        else
            sink_.Row(y, row_);
    }

private:
    RowSink& sink_;
    const std::size_t width_;
    const bool alpha_;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> alphaRow_;
};

// Whether a still picture is decoded straight into the sink's raster.
bool DecodesInPlace(const RowSink::Raster& target, const PictureInfo& info, bool alpha)
{
    const auto rowBytes = static_cast<std::ptrdiff_t>(3) * info.width;
    return target.top != nullptr && !alpha && std::abs(target.stride) >= rowBytes &&
           std::abs(target.stride) <= std::numeric_limits<int>::max();
}

// What decoding holds besides the file's bytes: the output canvas unless it
// is the sink's raster, a lossless picture's own four bytes a pixel, a lossy
// one's alpha plane; an animation's canvas and the one it keeps for
// disposal, four bytes a pixel each, and the frame's lossless pixels.
std::uint64_t DecodingBytes(const WebpHeader& header, bool inPlace, bool alpha)
{
    const std::uint64_t pixels = header.info.Pixels();
    if (header.animated)
        return pixels * 12;
    std::uint64_t perPixel = inPlace ? 0 : (alpha ? 4 : 3);
    if (!header.lossy)
        perPixel += 4;
    else if (header.info.colour == "rgba")
        perPixel += 1;
    return pixels * perPixel;
}

void GiveStill(std::span<const std::uint8_t> file, const PictureInfo& info, RowSink& sink, bool alpha,
               const RowSink::Raster& target)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        MismatchedLibrary();
    // Four channels only where alpha is stored and wanted.
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(info.width);
    if (DecodesInPlace(target, info, alpha)) {
        // Rows at their places in the raster, whichever way it runs.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = target.top;
        config.output.u.RGBA.stride = static_cast<int>(target.stride);
        config.output.u.RGBA.size =
            static_cast<std::size_t>(std::abs(target.stride)) * static_cast<std::size_t>(info.height - 1) + rowBytes;
    }
    const std::unique_ptr<WebPDecBuffer, DecBufferFreer> owner(&config.output);
    Check(WebPDecode(file.data(), file.size(), &config));
    if (config.output.width != info.width || config.output.height != info.height)
        Damaged("its picture is not the size of its canvas");
    const WebPRGBABuffer& pixels = config.output.u.RGBA;
    if (!alpha) {
        for (int y = 0; y < info.height; ++y)
            sink.Row(y, {pixels.rgba + static_cast<std::ptrdiff_t>(y) * pixels.stride, rowBytes});
        return;
    }
    BgraRows rows(sink, info.width, true);
    for (int y = 0; y < info.height; ++y)
        rows.Give(y, pixels.rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.stride));
}

void GiveFirstFrame(std::span<const std::uint8_t> file, const PictureInfo& info, RowSink& sink, bool alpha)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        MismatchedLibrary();
    options.color_mode = MODE_BGRA;  // the animation decoder gives four channels only
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    // The animation decoder fails without saying why: its container is
    // checked alone first, so that what fails after is the canvas's memory.
    if (!std::unique_ptr<WebPDemuxer, DemuxerDeleter>(WebPDemux(&data)))
        Damaged("bad animation container");
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder)
        ThrowOutOfResources();
    WebPAnimInfo anim{};
    if (!WebPAnimDecoderGetInfo(decoder.get(), &anim) || anim.canvas_width != static_cast<std::uint32_t>(info.width) ||
        anim.canvas_height != static_cast<std::uint32_t>(info.height))
        Damaged("bad animation container");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        Damaged("bad first frame");
    const std::size_t width = static_cast<std::size_t>(info.width);
    BgraRows rows(sink, info.width, alpha);
    for (int y = 0; y < info.height; ++y)
        rows.Give(y, canvas + 4 * width * static_cast<std::size_t>(y));
}

// The orientation the file's EXIF chunk gives, 1 without one.
int OrientationOf(std::span<const std::uint8_t> file)
{
    const WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&data));
    if (!demuxer)
        return 1;
    WebPChunkIterator chunk{};
    int orientation = 1;
    if (WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk) && chunk.chunk.size <= kMostExifBytes)
        orientation = ExifOrientation({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

}  // namespace

void ReadWebp(ByteSource& source, const PixelBudget& budget, RowSink& sink)
{
    std::vector<std::uint8_t> file;
    if (!ReadOn(source, file, kRiffHeaderBytes))
        Damaged("its RIFF header is cut short");
    const std::uint64_t length = RiffLength(file);
    const std::uint64_t extent = length + (length & 1u);
    // A file holds what it holds: one shorter than its RIFF size is cut
    // short, whatever memory the claim would take.
    if (source.Seekable() && length > source.Size())
        Damaged("cut short");

    // Enough for the first chunk's header fields, then the budgets, then the rest.
    const std::uint64_t head = std::min<std::uint64_t>(extent, kPiece);
    const bool headCame = ReadOn(source, file, head - file.size());
    const WebpHeader header = ParseHeader(file, headCame);
    const PictureInfo& info = header.info;
    CheckBudget(info, budget);
    // An animation's frames have no bound but the budget; a still picture's
    // file has its canvas's.
    if (!header.animated && extent > info.Pixels() * kMostStillBytesPerPixel + kMostMetadataBytes)
        Damaged("its RIFF size of " + std::to_string(extent) + " bytes is more than a picture of " +
                std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels holds");

    sink.Begin(info);
    const bool alpha = sink.WantsAlpha() && info.colour == "rgba";
    const RowSink::Raster target = header.animated ? RowSink::Raster{} : sink.Target();
    const bool inPlace = !header.animated && DecodesInPlace(target, info, alpha);
    // The file's bytes are held whole, as libwebp decodes from memory.
    const TReservation held = ReserveFor(info, budget, extent + DecodingBytes(header, inPlace, alpha));
    TranslateBadAlloc([&] { file.reserve(static_cast<std::size_t>(extent)); });
    const bool allCame = ReadOn(source, file, extent - file.size());
    // A missing pad byte after an odd size takes nothing from the picture.
    if (!allCame && file.size() < length)
        Damaged("cut short");

    if (header.animated)
        GiveFirstFrame(file, info, sink, alpha);
    else
        GiveStill(file, info, sink, alpha, inPlace ? target : RowSink::Raster{});
    if (header.exif) {
        const int orientation = OrientationOf(file);
        if (orientation != 1)
            sink.Oriented(orientation);
    }
}
