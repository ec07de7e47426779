#include "ReadTiff.h"

#include "core/Exception.h"
#include "core/OutOfResources.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Past the picture, a strip or tile may reach to the next multiple of 16 a
// side; pieces that decode far more pixels than the picture has (a tile of
// 8192 x 8192 for a picture of one pixel) cost work out of all proportion.
constexpr std::uint64_t kMostSparePiecePixels = std::uint64_t{1} << 22;

// The source as libtiff reads it, and what went wrong inside libtiff's C
// frames, which no exception may cross: kept here until libtiff has returned.
struct Client {
    const ByteSource* source = nullptr;
    std::uint64_t position = 0;
    std::exception_ptr failure;
    std::string firstError;
};

Client& ClientOf(thandle_t handle)
{
    return *static_cast<Client*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    Client& client = ClientOf(handle);
    try {
        const std::size_t got =
            client.source->ReadAt(client.position, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size));
        client.position += got;
        return static_cast<tmsize_t>(got);
    } catch (...) {
        if (!client.failure)
            client.failure = std::current_exception();
        return -1;
    }
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return -1;  // opened for reading only
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    Client& client = ClientOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = client.position;
    else if (whence == SEEK_END)
        base = client.source->Size();
    if (offset > std::numeric_limits<std::uint64_t>::max() - base)
        return static_cast<toff_t>(-1);
    client.position = base + offset;
    return client.position;
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    return ClientOf(handle).source->Size();
}

// Nothing is mapped: libtiff reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    Client& client = *static_cast<Client*>(user);
    if (client.firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        client.firstError = text;
        if (client.firstError.empty())
            client.firstError = "libtiff gave no reason";
    }
    return 1;  // handled: libtiff's own handler would print it
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
    void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

[[noreturn]] void ThrowFailure(const Client& client, const char* fallback)
{
    if (client.failure)
        std::rethrow_exception(client.failure);
    throw EDamaged("damaged TIFF file: " + (client.firstError.empty() ? std::string(fallback) : client.firstError));
}

// Besides what is reserved, what one of libtiff's allocations may take: tag
// arrays, colour profiles, a 16-bit palette.
constexpr std::uint64_t kMostTagBytes = std::uint64_t{64} << 20;

// The largest single allocation libtiff may make: the memory limit and room
// for tags, or none when the limit is lifted.
tmsize_t MostSingleAllocation(const PixelBudget& budget)
{
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max());
    const std::uint64_t limit = MemoryOf(budget).Limit();
    return limit == 0 ? 0 : static_cast<tmsize_t>(std::min(limit, most - kMostTagBytes) + kMostTagBytes);
}

const char* ColourName(TIFF* tif)
{
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        // Without the tag libtiff reads one colour sample as grey, three as RGB.
        std::uint16_t samples = 1;
        std::uint16_t extras = 0;
        std::uint16_t* kinds = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
        return samples - extras == 3 ? "rgb" : "grey";
    }
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return "grey";
    case PHOTOMETRIC_RGB:
        return "rgb";
    case PHOTOMETRIC_PALETTE:
        return "palette";
    case PHOTOMETRIC_SEPARATED:
        return "cmyk";
    case PHOTOMETRIC_YCBCR:
        return "ycbcr";
    case PHOTOMETRIC_CIELAB:
        return "lab";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return "logluv";
    default:
        return "other";
    }
}

PictureInfo InfoOf(TIFF* tif, const Client& client)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 1;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        ThrowFailure(client, "it has no picture size");
    if (width == 0 || height == 0)
        throw EDamaged("damaged TIFF file: its picture has no pixels");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    PictureInfo info;
    info.format = PictureFormat::Tiff;
    // Past 2^31 a side, stop at the limit a side can hold, which no budget
    // short of lifting takes.
    constexpr std::uint32_t most = std::numeric_limits<int>::max();
    info.width = static_cast<int>(std::min(width, most));
    info.height = static_cast<int>(std::min(height, most));
    info.bitDepth = bitsPerSample;
    info.colour = ColourName(tif);
    info.interlaced = false;
    if (width > most || height > most)
        throw EOverBudget("tiff picture of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is larger than any budget takes");
    return info;
}

// How the pixels are cut: a band is the rows read at once (a strip, or a
// row of tiles), and what libtiff holds undecoded for one of them.
struct Layout {
    bool tiled = false;
    std::uint32_t bandRows = 0;
    std::uint32_t pieceWidth = 0;
    std::uint32_t pieceHeight = 0;
    std::uint64_t piecePixels = 0;  // of one strip or tile
    std::uint64_t pieceBytes = 0;   // decoded, all its planes that libtiff reads together
    std::uint64_t allPiecesPixels = 0;  // what decoding every piece makes
};

Layout LayoutOf(TIFF* tif, const PictureInfo& info)
{
    Layout layout;
    layout.tiled = TIFFIsTiled(tif) != 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const auto height = static_cast<std::uint32_t>(info.height);
    std::uint64_t bytes = 0;
    if (layout.tiled) {
        std::uint32_t tileWidth = 0;
        std::uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        if (tileWidth == 0 || tileLength == 0)
            throw EDamaged("damaged TIFF file: its tiles have no pixels");
        layout.bandRows = std::min(tileLength, height);
        layout.pieceWidth = tileWidth;
        layout.pieceHeight = tileLength;
        layout.piecePixels = std::uint64_t{tileWidth} * tileLength;
        const auto width = static_cast<std::uint32_t>(info.width);
        layout.allPiecesPixels = ((std::uint64_t{width} + tileWidth - 1) / tileWidth) *
                                 ((std::uint64_t{height} + tileLength - 1) / tileLength) * layout.piecePixels;
        bytes = TIFFTileSize64(tif);
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        layout.bandRows = rowsPerStrip == 0 ? height : std::min(rowsPerStrip, height);
        layout.pieceWidth = static_cast<std::uint32_t>(info.width);
        layout.pieceHeight = layout.bandRows;
        layout.piecePixels = std::uint64_t{layout.bandRows} * static_cast<std::uint32_t>(info.width);
        layout.allPiecesPixels = info.Pixels();
        bytes = TIFFStripSize64(tif);
    }
    // Planes apart, libtiff holds a piece of each colour plane and alpha at once.
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::min<std::uint16_t>(samples, 4) : 1;
    layout.pieceBytes = bytes * planes;
    return layout;
}

void CheckLayout(const Layout& layout, const PictureInfo& info, const PixelBudget& budget)
{
    const char* piece = layout.tiled ? "tiles" : "strips";
    if (layout.piecePixels > budget.pixels)
        throw EOverBudget(PictureText(info) + " has " + piece + " of " + std::to_string(layout.piecePixels) +
                          " pixels, over the limit of " + std::to_string(budget.pixels) + " pixels");
    if (layout.allPiecesPixels > 2 * info.Pixels() + kMostSparePiecePixels)
        throw EDamaged("damaged TIFF file: its " + std::string(piece) + " of " + std::to_string(layout.pieceWidth) +
                       " x " + std::to_string(layout.pieceHeight) + " pixels are far larger than its picture");
}

// What reading holds besides the rows it hands on: a band of rows as
// libtiff's RGBA pixels, a strip or tile decoded, and its bytes as stored
// (at most what the source holds).
std::uint64_t ReadingBytes(const Layout& layout, const PictureInfo& info, const ByteSource& source)
{
    const std::uint64_t band = std::uint64_t{layout.bandRows} * static_cast<std::uint32_t>(info.width) * 4;
    return band + layout.pieceBytes + std::min(layout.pieceBytes, source.Size());
}

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage()
    {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
};

// Orientations whose first stored row is the picture's bottom row.
bool StoredBottomUp(std::uint16_t orientation)
{
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

bool Mirrored(std::uint16_t orientation)
{
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
           orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
}

// Orientations whose stored rows are the picture's columns.
bool Turned(std::uint16_t orientation)
{
    return orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTTOP ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

// Kinds libtiff's RGBA reading refuses with a bare "Sorry", named plainly.
void RefuseWhatLibtiffCannotRead(TIFF* tif)
{
    std::uint16_t photometric = 0;
    std::uint16_t bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_SEPARATED && bits != 8)
        throw ENotSupported("CMYK TIFF pictures of " + std::to_string(bits) +
                            " bits a sample are not supported (only 8 bits)");
}

// libtiff's RGBA reading multiplies colours by an unassociated alpha; taken
// for associated, they come as they are stored, as every other format gives
// them (an associated alpha's colours are as stored already).
void KeepColoursAsStored(TIFF* tif)
{
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || kinds[0] != EXTRASAMPLE_UNASSALPHA)
        return;
    std::vector<std::uint16_t> asStored(kinds, kinds + count);
    asStored[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, asStored.data());
}

// 16 bits to 8 as PNG's are taken: round(v * 255 / 65535), never v / 256.
std::uint32_t To8(std::uint32_t v)
{
    return (v + 128) / 257;
}

// libtiff's own routine for 16-bit grey keeps the high byte; this one rounds,
// and carries an alpha sample where there is one.
void PutGrey16Rounded(TIFFRGBAImage* img, std::uint32_t* cp, std::uint32_t, std::uint32_t, std::uint32_t w,
                      std::uint32_t h, std::int32_t fromskew, std::int32_t toskew, unsigned char* pp)
{
    const int samples = img->samplesperpixel;
    const bool white = img->photometric == PHOTOMETRIC_MINISWHITE;
    const bool withAlpha = img->alpha != 0 && samples > 1;
    for (; h > 0; --h) {
        const auto* wp = reinterpret_cast<const std::uint16_t*>(pp);
        for (std::uint32_t x = 0; x < w; ++x, wp += samples) {
            const std::uint32_t v = To8(white ? 65535u - wp[0] : wp[0]);
            const std::uint32_t a = withAlpha ? To8(wp[1]) : 255u;
            *cp++ = v | v << 8 | v << 16 | a << 24;
        }
        pp += static_cast<std::ptrdiff_t>(w + static_cast<std::uint32_t>(fromskew)) * samples * 2;
        cp += toskew;
    }
}

void RoundSixteenBitGrey(TIFFRGBAImage& image)
{
    if (image.bitspersample == 16 && image.isContig &&
        (image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE))
        image.put.contig = PutGrey16Rounded;
}

// A band of tiles with their samples together, in stored order: the tiles
// are read with TIFFReadTile and converted by the RGBA image's own routine.
// libtiff 4.5's RGBA reading refuses uncompressed tiles of a size that is
// not a multiple of 1 KiB when the file is not mapped, and ours never is.
class TileBand {
public:
    TileBand(TIFF* tif, TIFFRGBAImage& image) : tif_(tif), image_(image)
    {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength_);
        rowBytes_ = static_cast<std::size_t>(TIFFTileRowSize64(tif));
        TranslateBadAlloc([&] { tile_.resize(static_cast<std::size_t>(TIFFTileSize64(tif))); });
    }

    bool Read(std::uint32_t first, std::uint32_t rows, std::uint32_t width, std::uint32_t* band)
    {
        for (std::uint32_t col = 0; col < width; col += tileWidth_) {
            if (TIFFReadTile(tif_, tile_.data(), col, first, 0, 0) < 0)
                return false;
            const std::uint32_t count = std::min(tileWidth_, width - col);
            image_.put.contig(&image_, band + col, col, 0, count, rows, static_cast<std::int32_t>(tileWidth_ - count),
                              static_cast<std::int32_t>(width - count),
                              tile_.data() + std::size_t{first % tileLength_} * rowBytes_);
        }
        return true;
    }

private:
    TIFF* tif_;
    TIFFRGBAImage& image_;
    std::uint32_t tileWidth_ = 0;
    std::uint32_t tileLength_ = 0;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> tile_;
};

}  // namespace

void ReadTiff(const ByteSource& source, const PixelBudget& budget, RowSink& sink)
{
    Client client;
    client.source = &source;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options)
        ThrowOutOfResources();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &client);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, &client);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MostSingleAllocation(budget));

    // "m": never map the source, read it through ReadProc.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &client, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc,
                                                            options.get()));
    if (!tif)
        ThrowFailure(client, "not a TIFF file libtiff can open");

    // The picture as stored, and as shown: turned a quarter for orientations 5 to 8.
    const PictureInfo stored = InfoOf(tif.get(), client);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    const bool turned = Turned(orientation);
    PictureInfo info = stored;
    if (turned)
        std::swap(info.width, info.height);
    CheckBudget(info, budget);
    const Layout layout = LayoutOf(tif.get(), stored);
    CheckLayout(layout, stored, budget);
    // A turned picture's rows are its stored columns: it is held whole first.
    const TReservation held =
        ReserveFor(info, budget, ReadingBytes(layout, stored, source) + (turned ? stored.Pixels() * 4 : 0));

    RefuseWhatLibtiffCannotRead(tif.get());
    KeepColoursAsStored(tif.get());
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tif.get(), reason))
        throw ENotSupported(std::string("TIFF picture not supported: ") + reason);
    RgbaImage rgba;
    // Stop at the first strip or tile that fails to read rather than leave it blank.
    rgba.begun = TIFFRGBAImageBegin(&rgba.image, tif.get(), 1, reason) != 0;
    if (!rgba.begun) {
        if (client.failure || !client.firstError.empty())
            ThrowFailure(client, reason);
        throw ENotSupported(std::string("TIFF picture not supported: ") + reason);
    }
    RoundSixteenBitGrey(rgba.image);
    // Asked for top-left rows, libtiff flips each band for us; the bands of
    // a picture stored bottom row first are read from the last one back.
    // Bands of tiles read here come in stored order and are flipped here. A
    // turned picture is asked for as it is stored, and turned as a whole.
    rgba.image.req_orientation = turned ? orientation : ORIENTATION_TOPLEFT;
    const bool bottomUp = !turned && StoredBottomUp(rgba.image.orientation);
    std::optional<TileBand> tileBand;
    if (layout.tiled && rgba.image.isContig)
        tileBand.emplace(tif.get(), rgba.image);
    const bool flipRows = tileBand && bottomUp;
    const bool flipColumns = !turned && tileBand && Mirrored(rgba.image.orientation);

    sink.Begin(info);
    // What libtiff complained of and carried on past while opening is not
    // the pixels' fault.
    client.firstError.clear();

    const auto width = static_cast<std::uint32_t>(stored.width);
    const auto height = static_cast<std::uint32_t>(stored.height);
    // libtiff's RGBA pixels carry alpha where the picture stores it (an
    // extra sample), 255 elsewhere; it goes on only to a sink that asks.
    const bool alpha = sink.WantsAlpha() && rgba.image.alpha != 0;
    std::vector<std::uint32_t> band;
    std::vector<std::uint32_t> whole;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> alphaRow;
    TranslateBadAlloc([&] {
        band.resize(std::size_t{layout.bandRows} * width);
        if (turned)
            whole.resize(std::size_t{width} * height);
        row.resize(std::size_t{3} * static_cast<std::uint32_t>(info.width));
        if (alpha)
            alphaRow.resize(static_cast<std::uint32_t>(info.width));
    });
    // One row as shown, its pixel x at pixelAt(x).
    const auto give = [&](std::uint32_t y, auto&& pixelAt) {
        std::uint8_t* out = row.data();
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(info.width); ++x, out += 3) {
            const std::uint32_t pixel = pixelAt(x);
            out[0] = static_cast<std::uint8_t>(TIFFGetB(pixel));
            out[1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
            out[2] = static_cast<std::uint8_t>(TIFFGetR(pixel));
            if (alpha)
                alphaRow[x] = static_cast<std::uint8_t>(TIFFGetA(pixel));
        }
        if (alpha)
            sink.RowWithAlpha(static_cast<int>(y), row, alphaRow);
        else
            sink.Row(static_cast<int>(y), row);
    };
    const std::uint32_t bands = (height + layout.bandRows - 1) / layout.bandRows;
    std::uint32_t y = 0;
    for (std::uint32_t i = 0; i < bands; ++i) {
        const std::uint32_t first = (bottomUp ? bands - 1 - i : i) * layout.bandRows;
        const std::uint32_t rows = std::min(layout.bandRows, height - first);
        rgba.image.row_offset = static_cast<int>(first);
        rgba.image.col_offset = 0;
        std::uint32_t* const into = turned ? whole.data() + std::size_t{first} * width : band.data();
        const bool read = tileBand ? tileBand->Read(first, rows, width, into)
                                   : TIFFRGBAImageGet(&rgba.image, into, width, rows) != 0;
        if (!read)
            ThrowFailure(client, "its pixel data cannot be read");
        // A libtiff error on the way (a strip cut short) fails the picture
        // even where libtiff carried on.
        if (client.failure || !client.firstError.empty())
            ThrowFailure(client, "its pixel data cannot be read");
        if (turned)
            continue;
        for (std::uint32_t r = 0; r < rows; ++r, ++y) {
            const std::uint32_t* in = band.data() + std::size_t{flipRows ? rows - 1 - r : r} * width;
            give(y, [&](std::uint32_t x) { return in[flipColumns ? width - 1 - x : x]; });
        }
    }
    if (!turned)
        return;
    // Shown row y, pixel x, is stored row r, column c: a transpose (5), turned
    // a quarter clockwise (6) or anticlockwise (8), or transposed the other
    // way (7), as photo viewers show them.
    const bool fromLastRow = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool fromLastColumn = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    for (std::uint32_t shownY = 0; shownY < width; ++shownY) {
        const std::uint32_t c = fromLastColumn ? width - 1 - shownY : shownY;
        give(shownY, [&](std::uint32_t x) {
            const std::uint32_t r = fromLastRow ? height - 1 - x : x;
            return whole[std::size_t{r} * width + c];
        });
    }
}
