#include "OpenPicture.h"

#include "BitmapSink.h"
#include "CountBmp.h"
#include "DetectFormat.h"
#include "ReadJpeg.h"
#include "ReadPng.h"
#include "ReadPnm.h"
#include "ReadTiff.h"
#include "ReadWebp.h"
#include "TiffExtent.h"

#include "bmp/BmpExtent.h"
#include "bmp/ReadBmp.h"
#include "bmp/ReadBmpPreview.h"
#include "bmp/WriteBmpRowsAs24Bit.h"
#include "core/Exception.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kStandardInput = "-";
constexpr std::size_t kPiece = std::size_t{1} << 16;

// A TIFF's directories can point anywhere: its extent is held within the
// memory budget and, with that lifted, up to this many bytes per pixel the
// budget allows, past any real file of that size.
constexpr std::uint64_t kMostBytesPerPixel = 16;
constexpr std::uint64_t kMostOverhead = std::uint64_t{64} << 20;

// The PNG signature with its line ends or high bit changed, as a transfer in
// text mode leaves it.
bool BrokenPngSignature(std::span<const std::uint8_t> first)
{
    return first.size() >= 4 && first[1] == 'P' && first[2] == 'N' && first[3] == 'G';
}

// Takes the bytes up to where a picture starts, or the stream ends, and
// says how many there were.
std::uint64_t SkipToPicture(ByteSource& stream)
{
    std::uint64_t skipped = 0;
    std::vector<std::uint8_t> scratch;
    for (;;) {
        const std::span<const std::uint8_t> window = stream.Peek(kPiece + kFormatSignatureBytes);
        const bool last = window.size() < kPiece + kFormatSignatureBytes;
        // Where the window is not the stream's end, a signature cut at its edge is looked at again.
        const std::size_t looked = last ? window.size() : kPiece;
        std::size_t at = 0;
        while (at < looked && DetectFormat(window.subspan(at)) == PictureFormat::Unknown)
            ++at;
        scratch.resize(at);
        stream.Read(scratch);
        skipped += at;
        if (at < looked || last)
            return skipped;
    }
}

[[noreturn]] void RefuseUnknown(std::span<const std::uint8_t> first)
{
    if (BrokenPngSignature(first))
        throw EDamaged("damaged PNG file: its signature is broken (line ends changed in transfer?)");
    if (const char* kind = Lookalike(first))
        throw ENotSupported(std::string(kind) + (std::string_view(kind) == "plain text" ? " is not a picture"
                                                                                        : " pictures are not supported"));
    throw ENotSupported("not a picture");
}

PictureInfo ReadStreamed(PictureInput& input, const PixelBudget& budget, RowSink& sink)
{
    const auto keepInfo = [&](auto&& read) {
        // The info comes through the sink; a small wrapper keeps a copy.
        struct Tee final : RowSink {
            RowSink& inner;
            PictureInfo info;
            explicit Tee(RowSink& s) : inner(s) {}
            void Begin(const PictureInfo& i) override { info = i, inner.Begin(i); }
            void Row(int y, std::span<const std::uint8_t> bgr) override { inner.Row(y, bgr); }
            bool WantsAlpha() const override { return inner.WantsAlpha(); }
            void RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> alpha) override
            {
                inner.RowWithAlpha(y, bgr, alpha);
            }
            Raster Target() override { return inner.Target(); }
            void Oriented(int orientation) override { inner.Oriented(orientation); }
        } tee(sink);
        read(tee);
        return tee.info;
    };
    switch (input.Format()) {
    case PictureFormat::Png:
        return keepInfo([&](RowSink& s) { ReadPng(input.Stream(), budget, s); });
    case PictureFormat::Jpeg:
        return keepInfo([&](RowSink& s) { ReadJpeg(input.Stream(), budget, s); });
    case PictureFormat::Webp:
        return keepInfo([&](RowSink& s) { ReadWebp(input.Stream(), budget, s); });
    case PictureFormat::Pnm:
        return keepInfo([&](RowSink& s) { ReadPnm(input.Stream(), budget, s); });
    case PictureFormat::Tiff:
        // libtiff reads at offsets: a stream is held in memory first.
        return keepInfo([&](RowSink& s) { ReadTiff(input.Seekable(budget), budget, s); });
    default:
        throw ENotSupported("not a picture");
    }
}

// An empty input: a BMP with no picture, as the window has it.
PictureInfo NoPicture()
{
    PictureInfo info;
    info.format = PictureFormat::Bmp;
    return info;
}

}  // namespace

PictureInfo ProbeBmpWithin(const ByteSource& source, const PixelBudget& budget)
{
    return ProbeBmp(source, budget);
}

PictureInput::PictureInput(const std::string& path)
{
    if (path == kStandardInput) {
        source_ = std::make_unique<FileSource>(STDIN_FILENO, FileSource::Stream{});
    } else {
        file_ = std::make_unique<FileSource>(path);
    }
    TellFormat();
}

PictureInput::PictureInput(std::unique_ptr<ByteSource> source) : source_(std::move(source))
{
    TellFormat();
}

PictureInput::~PictureInput() = default;

void PictureInput::TellFormat()
{
    ByteSource& source = file_ ? *file_ : *source_;
    const std::span<const std::uint8_t> first = source.Peek(kFormatSignatureBytes);
    empty_ = first.empty();
    format_ = empty_ ? PictureFormat::Bmp : DetectFormat(first);
    if (format_ == PictureFormat::Unknown)
        RefuseUnknown(source.Peek(kLookalikeBytes));
}

ByteSource& PictureInput::Stream() noexcept
{
    return file_ ? *file_ : *source_;
}

const ByteSource& PictureInput::Seekable(const PixelBudget& budget)
{
    if (file_)
        return *file_;
    if (source_->Seekable())
        return *source_;
    if (counted_)
        throw EInvalidGraphicOperation("the picture on the stream was counted as it came and is not held");
    if (!heldSource_) {
        Hold(budget);
        if (format_ == PictureFormat::Bmp) {
            ReadBmpExtent(*source_, std::min<std::uint64_t>(budget.pixels, kBmpMaxPixels), held_, holding_);
        } else {
            // Read up to the last byte its directories reference, bounded.
            const std::uint64_t most = std::min<std::uint64_t>(budget.pixels, std::uint64_t{1} << 40) * kMostBytesPerPixel +
                                       kMostOverhead;
            // The tool says these after the input's name, so they do not name it.
            const std::string what = std::string(FormatName(format_)) + " picture";
            ReadTiffExtent(*source_, most,
                           "a TIFF picture reaching past byte " + std::to_string(most) +
                               ", more than a picture within the limit of " + std::to_string(budget.pixels) + " pixels",
                           held_, holding_, what);
        }
        heldSource_ = std::make_unique<MemorySource>(held_.Bytes());
    }
    return *heldSource_;
}

void PictureInput::Hold(const PixelBudget& budget)
{
    // One job at most reads standard input, so at most one holder ever
    // waits for more while holding some: the budget cannot deadlock.
    if (holding_.Bytes() == 0)
        holding_ = MemoryOf(budget).Reserve(0, "");
}

PictureInfo PictureInput::CountBmpPicture(const PixelBudget& budget, TExactCounts& counts, bool skipTransparent)
{
    const TCountOptions options{.skipTransparent = skipTransparent};
    if (file_ || source_->Seekable() || heldSource_)
        return CountBmp(Seekable(budget), budget, counts, options);
    Hold(budget);
    counted_ = true;
    return CountBmpStream(*source_, budget, counts, held_, holding_, options);
}

void PictureInput::CheckNothingFollows()
{
    if (file_ || !source_ || source_->Seekable())
        return;
    if (DetectFormat(source_->Peek(kFormatSignatureBytes)) != PictureFormat::Unknown)
        throw EMoreThanOnePicture();
}

bool PictureInput::NextPicture()
{
    if (file_ || !source_ || source_->Seekable())
        return false;
    const std::span<const std::uint8_t> first = source_->Peek(kFormatSignatureBytes);
    if (first.empty())
        return false;
    if (DetectFormat(first) == PictureFormat::Unknown) {
        const std::uint64_t stray = SkipToPicture(*source_);
        throw ENotSupported(std::to_string(stray) + (stray == 1 ? " byte after picture " : " bytes after picture ") +
                            std::to_string(picture_) + (stray == 1 ? " is" : " are") + " not a picture");
    }
    // The block and its reservation stay for the next picture, which mostly needs as much again.
    heldSource_.reset();
    held_.Truncate(0);
    counted_ = false;
    TellFormat();
    ++picture_;
    return true;
}

PictureInfo ReadPictureRows(PictureInput& input, const PixelBudget& budget, RowSink& sink)
{
    if (input.Format() != PictureFormat::Bmp)
        return ReadStreamed(input, budget, sink);
    return input.Empty() ? NoPicture() : ReadBmpRows(input.Seekable(budget), budget, sink);
}

PictureInfo CountPicture(PictureInput& input, const PixelBudget& budget, TExactCounts& counts, bool skipTransparent)
{
    if (input.Format() == PictureFormat::Bmp)
        return input.Empty() ? NoPicture() : input.CountBmpPicture(budget, counts, skipTransparent);
    TCountingSink sink(counts, skipTransparent);
    PictureInfo info = ReadStreamed(input, budget, sink);
    info.skipped = sink.Skipped();
    return info;
}

TBitmap ReadPictureAs24Bit(PictureInput& input, const PixelBudget& budget, PictureInfo& info)
{
    // A BMP as loading reads it; an empty input as an empty 24-bit picture.
    if (input.Format() == PictureFormat::Bmp)
        return ReadBmpAs24Bit(input.Seekable(budget), budget, info);
    BitmapSink sink;
    info = ReadStreamed(input, budget, sink);
    // Shown as every photo viewer shows it; counts never turn.
    sink.TurnAsShown();
    info.width = sink.Bitmap().Width();
    info.height = sink.Bitmap().Height();
    return std::move(sink.Bitmap());
}

PictureInfo ReadPicturePreview(PictureInput& input, const PixelBudget& budget, RowSink& sink)
{
    if (input.Format() != PictureFormat::Bmp)
        throw ENotSupported(std::string(FormatName(input.Format())) + " pictures have no preview here");
    return ReadBmpPreview(input.Seekable(budget), budget, sink);
}

PictureInfo WriteBmpAs24Bit(PictureInput& input, const PixelBudget& budget, int fd)
{
    if (input.Format() != PictureFormat::Bmp)
        throw ENotSupported(std::string(FormatName(input.Format())) + " pictures are not converted row by row");
    return WriteBmpRowsAs24Bit(input.Seekable(budget), budget, fd);
}
