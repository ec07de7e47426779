#include "OpenPicture.h"

#include "BitmapSink.h"
#include "CountBmp.h"
#include "DetectFormat.h"
#include "ReadJpeg.h"
#include "ReadPng.h"
#include "ReadTiff.h"
#include "ReadWebp.h"
#include "TiffExtent.h"

#include "bmp/BmpExtent.h"
#include "bmp/BmpInfo.h"
#include "bmp/BmpRows.h"
#include "bmp/ReadBmpFileAs24Bit.h"
#include "bmp/RowTo24Bit.h"
#include "core/Exception.h"
#include "core/LittleEndian.h"
#include "core/OutOfResources.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <optional>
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

// Hands a BMP file's rows, converted as loading converts them, to a sink of
// 24-bit rows.
class BmpRowsAs24Bit final : public TBmpRowSink {
public:
    BmpRowsAs24Bit(const TBmpInfo& info, RowSink& sink) :
        info_(info), sink_(sink), rowSize_(info.RowSize()), alpha_(sink.WantsAlpha() && HasAlpha(info))
    {
        if (info.format != TPixelFormat::pf24bit)
            convert_.emplace(info.format, info.palette, info.masks);
        TranslateBadAlloc([&] {
            row_.resize(std::size_t(info.width) * 3 + 1);
            if (alpha_)
                alphaRow_.resize(std::size_t(info.width));
        });
    }

    // 32-bit bit fields with an alpha mask: the only BMP pixels with alpha.
    static bool HasAlpha(const TBmpInfo& info)
    {
        return info.bitCount == 32 && !info.Rle() && info.alphaMask != 0 && info.compression != kBiRgb;
    }

    void Rows(int first, int count, const std::uint8_t* rows) override
    {
        const std::size_t bytes = std::size_t(info_.width) * 3;
        for (int j = 0; j < count; ++j) {
            const std::uint8_t* in = rows + std::size_t(j) * rowSize_;
            const int fileRow = first + j;
            const int y = info_.topDown ? fileRow : info_.height - 1 - fileRow;
            if (alpha_)
                AlphaOf(in);
            if (convert_) {
                (*convert_)(in, row_.data(), info_.width);
                in = row_.data();
            }
            if (alpha_)
                sink_.RowWithAlpha(y, {in, bytes}, alphaRow_);
            else
                sink_.Row(y, {in, bytes});
        }
    }

private:
    // The masked bits scaled to 0..255; any bit set keeps the pixel at least 1.
    void AlphaOf(const std::uint8_t* in)
    {
        const std::uint32_t mask = info_.alphaMask;
        const int shift = std::countr_zero(mask);
        const std::uint64_t most = mask >> shift;
        for (int x = 0; x < info_.width; ++x, in += 4) {
            const std::uint32_t a = (LoadLE32(in) & mask) >> shift;
            alphaRow_[std::size_t(x)] = a == 0 ? 0 : static_cast<std::uint8_t>(std::max<std::uint64_t>(1, a * 255 / most));
        }
    }

    const TBmpInfo& info_;
    RowSink& sink_;
    const std::size_t rowSize_;
    const bool alpha_;
    std::optional<TRowTo24Bit> convert_;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> alphaRow_;
};

PictureInfo InfoOf(const TBmpInfo& bmp)
{
    PictureInfo info;
    info.format = PictureFormat::Bmp;
    info.width = bmp.width;
    info.height = bmp.height;
    info.bitDepth = bmp.bitCount;
    info.colour = bmp.bitCount <= 8 ? "palette" : "rgb";
    return info;
}

PictureRead ReadStreamed(PictureInput& input, const PixelBudget& budget, RowSink& sink)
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
        return PictureRead{tee.info, {}};
    };
    switch (input.Format()) {
    case PictureFormat::Png:
        return keepInfo([&](RowSink& s) { ReadPng(input.Stream(), budget, s); });
    case PictureFormat::Jpeg:
        return keepInfo([&](RowSink& s) { ReadJpeg(input.Stream(), budget, s); });
    case PictureFormat::Webp:
        return keepInfo([&](RowSink& s) { ReadWebp(input.Stream(), budget, s); });
    case PictureFormat::Tiff:
        // libtiff reads at offsets: a stream is held in memory first.
        return keepInfo([&](RowSink& s) { ReadTiff(input.Seekable(budget), budget, s); });
    default:
        throw ENotSupported("not a picture");
    }
}

}  // namespace

TBmpInfo ProbeBmpWithin(const ByteSource& source, const PixelBudget& budget)
{
    TBmpInfo bmp = ProbeBmp(source, budget.pixels);
    CheckBudget(InfoOf(bmp), budget);  // the width, as every format has it
    return bmp;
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
    if (!heldSource_) {
        // One job at most reads standard input, so at most one holder ever
        // waits for more while holding some: the budget cannot deadlock.
        holding_ = MemoryOf(budget).Reserve(0, "");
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
    heldSource_.reset();
    held_.Clear();
    holding_.Release();
    TellFormat();
    ++picture_;
    return true;
}

PictureRead ReadPictureRows(PictureInput& input, const PixelBudget& budget, RowSink& sink)
{
    if (input.Format() != PictureFormat::Bmp)
        return ReadStreamed(input, budget, sink);
    PictureRead read;
    if (input.Empty())
        return read;
    const ByteSource& source = input.Seekable(budget);
    const TBmpInfo bmp = ProbeBmpWithin(source, budget);
    read.info = InfoOf(bmp);
    sink.Begin(read.info);
    BmpRowsAs24Bit rows(bmp, sink);
    read.extent = PixelDataExtent(bmp, ReadBmpRows(bmp, source, rows));
    return read;
}

PictureRead CountPicture(PictureInput& input, const PixelBudget& budget, TExactCounts& counts, bool skipTransparent)
{
    if (input.Format() != PictureFormat::Bmp) {
        TCountingSink sink(counts, skipTransparent);
        PictureRead read = ReadStreamed(input, budget, sink);
        read.skipped = sink.Skipped();
        return read;
    }
    PictureRead read;
    if (input.Empty())
        return read;
    const ByteSource& source = input.Seekable(budget);
    if (skipTransparent && BmpRowsAs24Bit::HasAlpha(ProbeBmpWithin(source, budget))) {
        // Alpha is in the stored pixels, which the counting by value passes by.
        TCountingSink sink(counts, true);
        read = ReadPictureRows(input, budget, sink);
        read.skipped = sink.Skipped();
        return read;
    }
    ProbeBmpWithin(source, budget);
    TBmpCount bmp = CountBmp(source, counts.Planes(), budget.pixels);
    read.info = InfoOf(bmp.info);
    read.extent = PixelDataExtent(bmp.info, bmp.rowsRead);
    counts.Merge(bmp.counts);
    return read;
}

TBitmap ReadPictureAs24Bit(PictureInput& input, const PixelBudget& budget, PictureRead& read)
{
    TBitmap picture;
    read = {};
    if (input.Format() == PictureFormat::Bmp) {
        // An empty input reads as an empty 24-bit picture, as loading it does.
        const ByteSource& source = input.Seekable(budget);
        if (!input.Empty())
            read.info = InfoOf(ProbeBmpWithin(source, budget));
        ReadBmpSourceAs24Bit(source, picture, &read.extent, budget.pixels);
        return picture;
    }
    BitmapSink sink;
    read = ReadStreamed(input, budget, sink);
    // Shown as every photo viewer shows it; counts never turn.
    sink.TurnAsShown();
    read.info.width = sink.Bitmap().Width();
    read.info.height = sink.Bitmap().Height();
    return std::move(sink.Bitmap());
}
