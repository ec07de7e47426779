/*
 * Checks ReadTiff by writing small TIFF files from recipes, reading them into a recording sink and
 * comparing the rows with values worked out from the recipe. StoredAt undoes the orientation,
 * Expected converts the stored samples, ExpectedPixels walks the shown picture, and ExpectReads
 * compares the reported information and the pixels. For the JPEG cases PlainDecode supplies the
 * expectation by calling libtiff directly. Damaged files and false claims are assembled by
 * HandMade or patched after writing. The other tests cover refusals, budgets, streams and
 * exceptions that must pass through the reader.
 */
#include "formats/ReadTiff.h"

#include "FormatTestSupport.h"
#include "Bombs.h"
#include "TiffWriter.h"
#include "core/Exception.h"
#include "formats/OpenPicture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;


// Exceptions from ReadTiff go on to the caller, and with them the sink is lost. Tests that look at
// the sink after a refusal therefore call ReadTiff themselves.
RecordingSink RecordTiff(const Bytes& bytes, const PixelBudget& budget = kRoomy)
{
    MemorySource source(bytes);
    RecordingSink sink;
    ReadTiff(source, budget, sink);
    return sink;
}

// ---- What libtiff's RGBA reading makes of each stored pixel, worked out here ----

std::uint8_t To8(const TiffRecipe& r, std::uint32_t v)
{
    // Adding 128, half of 257 rounded down, makes the integer division round to nearest: 128 gives
    // 0, 129 gives 1 and 65535 gives 255.
    if (r.bits == 16)
        return static_cast<std::uint8_t>((v + 128) / 257);  // round(v * 255 / 65535)
    // At 4 bits the divisor is 15, so 9 becomes 153; at 8 bits the value stays as it is. The shift
    // needs bits below 32, so the 32-bit recipe must not come through here.
    return static_cast<std::uint8_t>(v * 255 / ((1u << r.bits) - 1));
}

bool Turned(const TiffRecipe& r)
{
    // Relies on the four turning orientations being the highest values, LEFTTOP (5) to LEFTBOT
    // (8).
    return r.orientation >= ORIENTATION_LEFTTOP;
}

// The picture's size as shown: orientations 5 to 8 swap width and height.
std::uint32_t ShownWidth(const TiffRecipe& r)
{
    return Turned(r) ? r.height : r.width;
}
std::uint32_t ShownHeight(const TiffRecipe& r)
{
    return Turned(r) ? r.width : r.height;
}

// The file's pixel (column, row) that the picture shows at (x, y), as photo
// viewers show each orientation: the stored picture mirrored (2), turned
// half round (3), flipped (4), transposed (5), turned a quarter clockwise
// (6), transposed the other way (7), or turned a quarter anticlockwise (8).
std::array<std::uint32_t, 2> StoredAt(const TiffRecipe& r, std::uint32_t x, std::uint32_t y)
{
    // w and h are the stored size, while x and y run over the shown size. For a 21 x 19 file of
    // orientation RIGHTTOP the shown picture is 19 x 21: its (0, 0) comes from stored (0, 18), the
    // bottom left, and its (18, 20) from stored (20, 0), the top right.
    const std::uint32_t w = r.width, h = r.height;
    switch (r.orientation) {
    case ORIENTATION_TOPRIGHT:
        return {w - 1 - x, y};
    case ORIENTATION_BOTRIGHT:
        return {w - 1 - x, h - 1 - y};
    case ORIENTATION_BOTLEFT:
        return {x, h - 1 - y};
    case ORIENTATION_LEFTTOP:
        return {y, x};
    case ORIENTATION_RIGHTTOP:
        return {y, h - 1 - x};
    case ORIENTATION_RIGHTBOT:
        return {w - 1 - y, h - 1 - x};
    case ORIENTATION_LEFTBOT:
        return {w - 1 - y, x};
    default:
        return {x, y};
    }
}

// Blue, Green, Red of the picture's pixel (x, y).
std::array<std::uint8_t, 3> Expected(const TiffRecipe& r, std::uint32_t x, std::uint32_t y)
{
    const auto [fx, fy] = StoredAt(r, x, y);
    const auto s = [&](std::uint32_t i) { return StoredSample(r, fx, fy, i); };
    std::uint8_t red = 0, green = 0, blue = 0;
    switch (r.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: {
        // 16-bit grey rounded, as 16-bit colour and PNG are.
        std::uint8_t grey = To8(r, s(0));
        // Inverted after the conversion to 8 bits, so a stored 0 becomes 255 and full scale
        // becomes 0.
        if (r.photometric == PHOTOMETRIC_MINISWHITE)
            grey = static_cast<std::uint8_t>(255 - grey);
        red = green = blue = grey;
        break;
    }
    case PHOTOMETRIC_PALETTE:
        // A map with entries past 255 holds 16-bit colours: their high bytes.
        red = static_cast<std::uint8_t>(PaletteEntry(0, s(0)) >> 8);
        green = static_cast<std::uint8_t>(PaletteEntry(1, s(0)) >> 8);
        blue = static_cast<std::uint8_t>(PaletteEntry(2, s(0)) >> 8);
        break;
    case PHOTOMETRIC_SEPARATED: {
        // Integer division cuts the fraction off. With cyan 100 and black 55, white is 200 and red
        // is 200 * 155 / 255 = 121, not 122.
        const std::uint32_t white = 255 - s(3);  // what the black ink leaves
        red = static_cast<std::uint8_t>(white * (255 - s(0)) / 255);
        green = static_cast<std::uint8_t>(white * (255 - s(1)) / 255);
        blue = static_cast<std::uint8_t>(white * (255 - s(2)) / 255);
        break;
    }
    default:
        red = To8(r, s(0));
        green = To8(r, s(1));
        blue = To8(r, s(2));
        // Colours as stored, whatever alpha is beside them.
        break;
    }
    return {blue, green, red};
}

// Goes through the picture as shown, row by row from the top, which is the order in which the sink
// gets it. The sizes must be the shown ones, or a turned picture would index outside the stored
// one.
Bytes ExpectedPixels(const TiffRecipe& r)
{
    Bytes bgr;
    for (std::uint32_t y = 0; y < ShownHeight(r); ++y)
        for (std::uint32_t x = 0; x < ShownWidth(r); ++x) {
            const auto p = Expected(r, x, y);
            bgr.insert(bgr.end(), p.begin(), p.end());
        }
    return bgr;
}

// libtiff's plain whole-picture call, top row first, in Blue, Green, Red: for
// the lossy and YCbCr kinds, whose conversion is libtiff's own.
Bytes PlainDecode(const Bytes& file)
{
    namespace w = tiffwriter;
    w::Memory memory{file, 0};
    // The m in the mode turns off memory mapping, so libtiff gets the bytes through the read and
    // seek callbacks.
    TIFF* tif = TIFFClientOpen("plain", "rm", &memory, w::Read, w::Write, w::Seek, w::Close, w::Size, w::Map, w::Unmap);
    // An empty result stands for failure here and after a failed decode. The caller must check the
    // size, or two failures could pass for agreement.
    if (tif == nullptr)
        return {};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // Top-left orientation is asked for because libtiff's plain call puts the bottom row first.
    // The final 1 makes it stop at the first error instead of returning a partly filled raster.
    const int ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tif);
    // A raster pixel packs four channels into 32 bits, so libtiff's macros take them out; alpha is
    // dropped.
    Bytes bgr;
    if (ok)
        for (const std::uint32_t p : raster)
            bgr.insert(bgr.end(), {static_cast<std::uint8_t>(TIFFGetB(p)), static_cast<std::uint8_t>(TIFFGetG(p)),
                                   static_cast<std::uint8_t>(TIFFGetR(p))});
    return bgr;
}

// what is only a pointer, so text built at run time must outlive the check that prints it.
struct Kind {
    const char* what;
    TiffRecipe recipe;
    const char* colour;
};

// Sets one sample a pixel and keeps the recipe's defaults for the rest. Palette pictures start
// here too, since they also store a single number a pixel.
TiffRecipe Grey(std::uint16_t bits, std::uint16_t photometric = PHOTOMETRIC_MINISBLACK)
{
    TiffRecipe r;
    r.bits = bits;
    r.photometric = photometric;
    r.samples = 1;
    return r;
}

// The recipe is taken by value, so the change is made to a copy and a shared base such as rgb
// stays as it was for the next case.
TiffRecipe With(TiffRecipe r, auto&& change)
{
    change(r);
    return r;
}

void ExpectReads(const Kind& c, const Bytes& file, const Bytes& expected)
{
    RecordingSink sink;
    try {
        sink = RecordTiff(file);
    } catch (const std::exception& e) {
        // Reported without ending the test, so the cases after this one still run.
        ADD_FAILURE() << c.what << ": " << e.what();
        return;
    }
    EXPECT_EQ(sink.begins, 1) << c.what;
    EXPECT_EQ(sink.info.format, PictureFormat::Tiff) << c.what;
    EXPECT_EQ(sink.info.width, static_cast<int>(ShownWidth(c.recipe))) << c.what;
    EXPECT_EQ(sink.info.height, static_cast<int>(ShownHeight(c.recipe))) << c.what;
    // The stored depth is reported, 4 or 16 included, although the rows are 8 bits a channel.
    EXPECT_EQ(sink.info.bitDepth, c.recipe.bits) << c.what;
    EXPECT_EQ(sink.info.colour, c.colour) << c.what;
    EXPECT_FALSE(sink.info.interlaced) << c.what;
    const Bytes got = sink.Pixels();
    EXPECT_EQ(got, expected) << c.what;
    // The plain comparison above already fails on a difference; this finds where. The pixel number
    // divided by the shown width gives the row, and the remainder the column: pixel 50 at width 21
    // is row 2, column 8.
    if (got.size() == expected.size())
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i]) {
                ADD_FAILURE() << c.what << ": first difference at pixel " << i / 3 << " of rows " << ShownWidth(c.recipe);
                break;
            }
}

TEST(ReadTiffTest, EveryKindGivesLibtiffsConversionOfItsSamples)
{
    const TiffRecipe rgb;
    // 37 x 23 in tiles of 16 x 16 takes 3 columns and 2 rows of tiles. The last column has 5
    // columns of picture in it and the last row 7 rows, so the padding must be left out on both
    // edges.
    const auto tiled = [](TiffRecipe r) {
        r.width = 37, r.height = 23, r.tileWidth = 16, r.tileLength = 16;
        return r;
    };
    const auto separate = [](TiffRecipe r) { return With(r, [](TiffRecipe& t) { t.planar = PLANARCONFIG_SEPARATE; }); };
    // This sets a size of its own. Where tiled is wrapped around it, tiled runs last and its 37 x
    // 23 replaces the 40 x 19.
    const auto packed = [](TiffRecipe r, std::uint16_t compression) {
        return With(r, [&](TiffRecipe& t) { t.compression = compression, t.width = 40, t.height = 19; });
    };
    TiffRecipe cmyk;
    cmyk.photometric = PHOTOMETRIC_SEPARATED, cmyk.samples = 4;
    TiffRecipe palette = Grey(8, PHOTOMETRIC_PALETTE);
    // Alpha does not change the colour name expected: RGB with alpha is still "rgb" and grey with
    // alpha still "grey".
    const Kind cases[] = {
        {"grey 8 bits, min-is-black", Grey(8), "grey"},
        {"grey 8 bits, min-is-white", Grey(8, PHOTOMETRIC_MINISWHITE), "grey"},
        {"grey 16 bits, min-is-black", Grey(16), "grey"},
        {"grey 16 bits, min-is-white", Grey(16, PHOTOMETRIC_MINISWHITE), "grey"},
        {"grey 4 bits", Grey(4), "grey"},
        {"RGB 8 bits", rgb, "rgb"},
        {"RGB 8 bits, planes apart", separate(rgb), "rgb"},
        {"RGB 16 bits", With(rgb, [](TiffRecipe& t) { t.bits = 16; }), "rgb"},
        {"RGB 16 bits, planes apart", separate(With(rgb, [](TiffRecipe& t) { t.bits = 16; })), "rgb"},
        {"palette 8 bits", palette, "palette"},
        {"palette 4 bits", With(palette, [](TiffRecipe& t) { t.bits = 4; }), "palette"},
        {"CMYK 8 bits", cmyk, "cmyk"},
        {"CMYK 8 bits, planes apart", separate(cmyk), "cmyk"},
        {"RGB with unassociated alpha",
         With(rgb, [](TiffRecipe& t) { t.samples = 4, t.extraSample = EXTRASAMPLE_UNASSALPHA; }), "rgb"},
        {"RGB with associated alpha",
         With(rgb, [](TiffRecipe& t) { t.samples = 4, t.extraSample = EXTRASAMPLE_ASSOCALPHA; }), "rgb"},
        {"RGB 16 bits with unassociated alpha",
         With(rgb, [](TiffRecipe& t) { t.bits = 16, t.samples = 4, t.extraSample = EXTRASAMPLE_UNASSALPHA; }), "rgb"},
        {"grey 16 bits with unassociated alpha",
         With(Grey(16), [](TiffRecipe& t) { t.samples = 2, t.extraSample = EXTRASAMPLE_UNASSALPHA; }), "grey"},
        {"one strip for the whole picture", With(rgb, [](TiffRecipe& t) { t.rowsPerStrip = 1000; }), "rgb"},
        {"a strip a row", With(rgb, [](TiffRecipe& t) { t.rowsPerStrip = 1; }), "rgb"},
        {"tiled RGB, tiles past the edges", tiled(rgb), "rgb"},
        // libtiff 4.5 leaves the columns of a cut tile black for 16-bit grey, so whole tiles.
        {"tiled grey 16 bits", With(tiled(Grey(16)), [](TiffRecipe& t) { t.width = 32; }), "grey"},
        // libtiff 4.5 refuses uncompressed tiles of planes apart read unmapped.
        {"tiled RGB, planes apart", tiled(packed(separate(rgb), COMPRESSION_ADOBE_DEFLATE)), "rgb"},
        {"tiled palette", tiled(palette), "palette"},
        {"tiled CMYK", tiled(cmyk), "cmyk"},
        {"LZW RGB", packed(rgb, COMPRESSION_LZW), "rgb"},
        {"Deflate grey 16 bits", packed(Grey(16), COMPRESSION_ADOBE_DEFLATE), "grey"},
        {"PackBits palette", packed(palette, COMPRESSION_PACKBITS), "palette"},
        {"tiled Deflate CMYK", tiled(packed(cmyk, COMPRESSION_ADOBE_DEFLATE)), "cmyk"},
        {"one pixel", With(rgb, [](TiffRecipe& t) { t.width = 1, t.height = 1; }), "rgb"},
    };
    for (const Kind& c : cases)
        ExpectReads(c, WriteTiff(c.recipe), ExpectedPixels(c.recipe));
}

TEST(ReadTiffTest, JpegAndYCbCrGiveLibtiffsPlainDecode)
{
    TiffRecipe jpeg;
    jpeg.width = 45, jpeg.height = 37, jpeg.photometric = PHOTOMETRIC_YCBCR, jpeg.compression = COMPRESSION_JPEG;
    // JPEG subsampled 2 x 2 codes blocks of 16 x 16 pixels, so strips and tiles have to be
    // multiples of 16. The height of 37 leaves a last strip of 5 rows.
    jpeg.rowsPerStrip = 16;
    TiffRecipe jpegTiled = jpeg;
    jpegTiled.tileWidth = 16, jpegTiled.tileLength = 16;
    TiffRecipe jpegRgb = jpeg;
    jpegRgb.photometric = PHOTOMETRIC_RGB;
    const Kind cases[] = {
        {"JPEG in YCbCr, 2 x 2 subsampled, stripped", jpeg, "ycbcr"},
        {"JPEG in YCbCr, tiled", jpegTiled, "ycbcr"},
        {"JPEG in RGB", jpegRgb, "rgb"},
    };
    for (const Kind& c : cases) {
        const Bytes file = WriteTiff(c.recipe);
        const Bytes plain = PlainDecode(file);
        // Ends the test if the reference decode failed, since its empty result would be no
        // expectation at all.
        ASSERT_EQ(plain.size(), std::size_t{3} * c.recipe.width * c.recipe.height) << c.what;
        ExpectReads(c, file, plain);
    }
}

// Every orientation as photo viewers (and OpenCV and Pillow) show it.
TEST(ReadTiffTest, OrientationPutsTheStoredRowsAndColumnsInPlace)
{
    for (std::uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation)
        for (const bool tiled : {false, true}) {
            TiffRecipe r;
            // Unequal sides show a width and height left unswapped. Neither side is a multiple of
            // 16, and 19 rows in strips of 4 leave 3, so the orientations are also tried with
            // pieces that are cut off at the edge.
            r.width = 21, r.height = 19, r.rowsPerStrip = 4, r.orientation = orientation;
            if (tiled)
                r.tileWidth = 16, r.tileLength = 16;
            // Kept in a named string because Kind holds just the pointer, which must stay valid
            // during the call.
            const std::string what = "orientation " + std::to_string(orientation) + (tiled ? ", tiled" : ", stripped");
            ExpectReads({what.c_str(), r, "rgb"}, WriteTiff(r), ExpectedPixels(r));
        }
}

TEST(ReadTiffTest, OnlyTheFirstPageIsRead)
{
    TiffRecipe r;
    r.pages = 2;
    ExpectReads({"two pages", r, "rgb"}, WriteTiff(r), ExpectedPixels(r));
    // The second page differs, so reading it instead would show.
    TiffRecipe second = r;
    ASSERT_NE(StoredSample(second, 0, 0, 0, 1), StoredSample(second, 0, 0, 0, 0));
}

// ---- Hand-made files: one IFD of single values, then the pixel data ----

struct Field {
    std::uint16_t tag;
    std::uint32_t value;
};
constexpr std::uint32_t kDataAt = 0xFFFFFFFF;  // a field whose value is where the data begins

// Writes an 8-byte little-endian header pointing at offset 8, then the directory, then the data.
// fields must be in ascending order of tag, as TIFF requires, since they are written as given.
Bytes HandMade(std::vector<Field> fields, const Bytes& data)
{
    Bytes file{'I', 'I', 42, 0, 8, 0, 0, 0};
    // Lowest byte first, to match the II mark: 300 in two bytes becomes 2C 01.
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Header, entry count, 12 bytes an entry and the offset of the next directory. The nine grey
    // fields put the data at 8 + 2 + 108 + 4 = 122.
    const auto dataAt = static_cast<std::uint32_t>(8 + 2 + 12 * fields.size() + 4);
    put(static_cast<std::uint32_t>(fields.size()), 2);
    for (const Field& f : fields) {
        put(f.tag, 2);
        put(4, 2);  // LONG
        // A count of one LONG fits in the entry's own 4 bytes, so the value is written in place
        // and not as an offset.
        put(1, 4);
        put(f.value == kDataAt ? dataAt : f.value, 4);
    }
    // A next-directory offset of 0 ends the chain, so the file has one page.
    put(0, 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A grey 8-bit picture of width x height in one strip of `bytes` bytes.
std::vector<Field> GreyFields(std::uint32_t width, std::uint32_t height, std::uint32_t bytes)
{
    // Rows per strip equals the height, which makes a single strip. bytes is what the file claims,
    // and callers may pass less data than that to make it false.
    return {{TIFFTAG_IMAGEWIDTH, width},      {TIFFTAG_IMAGELENGTH, height},      {TIFFTAG_BITSPERSAMPLE, 8},
            {TIFFTAG_COMPRESSION, 1},         {TIFFTAG_PHOTOMETRIC, 1},           {TIFFTAG_STRIPOFFSETS, kDataAt},
            {TIFFTAG_SAMPLESPERPIXEL, 1},     {TIFFTAG_ROWSPERSTRIP, height},     {TIFFTAG_STRIPBYTECOUNTS, bytes}};
}

TEST(ReadTiffTest, TheHandMadeGreyPictureReads)
{
    // The base of the damaged cases below reads, so each case shows its own fault.
    const RecordingSink sink = RecordTiff(HandMade(GreyFields(4, 2, 8), {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(sink.Pixels(), (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8}));
}

TEST(ReadTiffTest, DamagedFilesAreRefusedWithLibtiffsReason)
{
    const Bytes lzw = WriteTiff(With(TiffRecipe{}, [](TiffRecipe& t) {
        t.compression = COMPRESSION_LZW, t.width = 30, t.height = 20, t.rowsPerStrip = 20;
    }));
    Bytes garbled = lzw;
    // libtiff writes the strips first, just past the header.
    std::fill(garbled.begin() + 8, garbled.begin() + 40, 0xFF);
    Bytes badOffset = lzw;
    // Bytes 4 to 7 hold the offset of the first directory. Lowest byte first they now read
    // 0x00FFFFF0, close to 16 MiB and far past the end.
    badOffset[4] = 0xF0, badOffset[5] = 0xFF, badOffset[6] = 0xFF, badOffset[7] = 0x00;
    auto dataPastTheEnd = GreyFields(4, 2, 8);
    // Entry 5 is the strip offset, so this index depends on the order in GreyFields. The file is
    // 130 bytes long, well short of 5000.
    dataPastTheEnd[5].value = 5000;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"the header alone", Bytes(lzw.begin(), lzw.begin() + 8)},
        {"cut before its directory", Bytes(lzw.begin(), lzw.end() - 60)},
        {"its directory past the end", badOffset},
        {"LZW data garbled", garbled},
        {"pixel data cut short", HandMade(GreyFields(4, 2, 8), {1, 2, 3})},
        {"no pixel data at all", HandMade(GreyFields(4, 2, 8), {})},
        {"no width", HandMade(GreyFields(0, 2, 8), {1, 2, 3, 4, 5, 6, 7, 8})},
        {"pixel data past the end", HandMade(dataPastTheEnd, {1, 2, 3, 4, 5, 6, 7, 8})},
    };
    for (const auto& c : cases) {
        // libtiff's default handlers print to stderr, so the capture shows whether a message got
        // past the reader. It has to be ended in the same pass, as only one capture may be open at
        // a time.
        testing::internal::CaptureStderr();
        try {
            RecordTiff(c.file);
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const EDamaged& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("damaged TIFF file: ", 0), 0u) << c.what << ": " << message;
            // Something must follow the prefix, but its wording is libtiff's own and is not fixed
            // here.
            EXPECT_GT(message.size(), std::string("damaged TIFF file: ").size()) << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what << ": libtiff printed";
    }
}

TEST(ReadTiffTest, KindsLibtiffsRgbaReadingRefusesAreNotSupported)
{
    const struct {
        const char* what;
        TiffRecipe recipe;
        const char* says;  // how the refusal starts
    } cases[] = {
        {"32-bit floating point grey", With(Grey(32), [](TiffRecipe& t) { t.sampleFormat = SAMPLEFORMAT_IEEEFP; }),
         "TIFF picture not supported: "},
        {"12-bit grey", Grey(12), "TIFF picture not supported: "},
        {"16-bit CMYK", With(TiffRecipe{}, [](TiffRecipe& t) { t.photometric = PHOTOMETRIC_SEPARATED, t.samples = 4, t.bits = 16; }),
         "CMYK TIFF pictures of 16 bits a sample are not supported"},
        {"separated inks other than CMYK",
         With(TiffRecipe{}, [](TiffRecipe& t) { t.photometric = PHOTOMETRIC_SEPARATED, t.samples = 4, t.inkSet = INKSET_MULTIINK; }),
         "TIFF picture not supported: "},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // Declared outside the try block so that begins can still be read after the exception.
        RecordingSink sink;
        const Bytes file = WriteTiff(c.recipe);
        try {
            MemorySource source(file);
            ReadTiff(source, kRoomy, sink);
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const ENotSupported& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << c.what << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        EXPECT_EQ(sink.begins, 0) << c.what << ": refused after the sink began";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what << ": libtiff printed";
    }
}

TEST(ReadTiffTest, BudgetHoldsThePictureItsStripsAndItsTiles)
{
    TiffRecipe picture;  // 5 x 4, strips of 2 rows
    // A 16 x 16 tile is larger than the whole 5 x 4 picture, so the budget has to hold 256 pixels
    // and a width of 16, not 20 and 5.
    TiffRecipe tiled = picture;
    tiled.tileWidth = 16, tiled.tileLength = 16;  // 256 pixels a tile
    TiffRecipe manySamples = picture;            // 46 bytes a pixel
    manySamples.bits = 16, manySamples.samples = 23, manySamples.extraSample = EXTRASAMPLE_UNSPECIFIED;
    // Reading a strip of manySamples holds two rows of RGBA pixels (40
    // bytes), the strip decoded (460) and as stored (460).
    constexpr std::uint64_t kStripReading = 40 + 460 + 460;
    // The sum above is 960 bytes. The last two cases stand on either side of it, 960 and 959, so a
    // change in what the reader reserves for a strip fails one of them.
    const struct {
        const char* what;
        TiffRecipe recipe;
        PixelBudget budget;
        std::uint64_t memory;  // 0: no limit
        bool reads;
    } cases[] = {
        {"exactly the budget", picture, {20, 5}, 0, true},
        {"a pixel over", picture, {19, 5}, 0, false},
        {"a column too wide", picture, {20, 4}, 0, false},
        {"tiles as large as the budget", tiled, {256, 16}, 0, true},
        {"tiles larger than the budget", tiled, {255, 16}, 0, false},
        {"a strip's reading within the memory budget", manySamples, {20, 5}, kStripReading, true},
        {"a strip's reading a byte over the memory budget", manySamples, {20, 5}, kStripReading - 1, false},
    };
    for (const auto& c : cases) {
        const Bytes file = WriteTiff(c.recipe);
        MemoryBudget memory(c.memory);
        PixelBudget budget = c.budget;
        // The budget points at this case's own memory count, which is why the table entry is
        // copied first.
        budget.memory = &memory;
        RecordingSink sink;
        try {
            MemorySource source(file);
            ReadTiff(source, budget, sink);
            EXPECT_TRUE(c.reads) << c.what << ": read";
            EXPECT_EQ(sink.rows.size(), c.recipe.height) << c.what;
        } catch (const EOverBudget& e) {
            EXPECT_FALSE(c.reads) << c.what << ": " << e.what();
            // Memory is looked at first because its cases have ample pixels and width. A width
            // limit of 4 against 5 columns gives Width; the tile case, with 16 against 5, falls
            // through to Pixels.
            const BudgetKind kind = c.memory != 0                         ? BudgetKind::Memory
                                    : c.budget.width < c.recipe.width ? BudgetKind::Width
                                                                      : BudgetKind::Pixels;
            EXPECT_EQ(e.Kind(), kind) << c.what;
            EXPECT_EQ(sink.begins, 0) << c.what << ": refused after the sink began";
        }
        // Holds after a full read and after a refusal alike: nothing may stay reserved once
        // ReadTiff has ended.
        EXPECT_EQ(memory.Held(), 0u) << c.what;
    }
}

// Pieces that decode far more pixels than the picture has cost work out of
// all proportion to it: refused from the header, before any is decoded.
TEST(ReadTiffTest, TilesFarLargerThanThePictureAreRefused)
{
    TiffRecipe recipe;  // 5 x 4
    recipe.tileWidth = 16, recipe.tileLength = 16;
    const struct {
        const char* what;
        std::uint32_t tileWidth, tileLength;
        bool reads;
    } cases[] = {
        {"tiles of 16 x 16 on 5 x 4", 16, 16, true},
        {"tiles of 2048 x 2048 on 5 x 4", 2048, 2048, true},
        {"tiles of 4096 x 2048 on 5 x 4", 4096, 2048, false},
    };
    for (const auto& c : cases) {
        Bytes file = WriteTiff(recipe);
        // Only the header fields change, while the stored data stays that of 16 x 16 tiles. 2048 x
        // 2048 is 4194304 pixels and 4096 x 2048 twice that, both far below the default pixel
        // limit, so proportion has to decide.
        bombs::SetTiffField(file, TIFFTAG_TILEWIDTH, c.tileWidth);
        bombs::SetTiffField(file, TIFFTAG_TILELENGTH, c.tileLength);
        MemorySource source(file);
        RecordingSink sink;
        try {
            ReadTiff(source, kDefaultBudget, sink);
            EXPECT_TRUE(c.reads) << c.what << ": read";
        } catch (const EDamaged& e) {
            // An accepted tile size may still end in EDamaged, since the data is too short for it,
            // but then the message must give another reason. The check on begins below shows that
            // such a picture got past its header.
            EXPECT_EQ(e.Message().find("are far larger than its picture") == std::string::npos, c.reads)
                << c.what << ": " << e.Message();
        }
        EXPECT_EQ(sink.begins == 0, !c.reads) << c.what;
    }
}

TEST(ReadTiffTest, AHugeClaimInATinyFileIsRefusedFromItsHeader)
{
    // The product, 10^10, does not fit in 32 bits, so the pixel count has to be worked out in a
    // wider type for the limit to catch it.
    const Bytes file = HandMade(GreyFields(100000, 100000, 8), {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_LT(file.size(), 200u);
    RecordingSink sink;
    MemorySource source(file);
    try {
        ReadTiff(source, kDefaultBudget, sink);
        FAIL() << "read a picture of 10^10 pixels";
    } catch (const EOverBudget& e) {
        EXPECT_EQ(std::string(e.what()), "tiff picture of 100000 x 100000 pixels is over the limit of 268435456 pixels");
    }
    EXPECT_EQ(sink.begins, 0);
}

TEST(ReadTiffTest, SinkThatStopsStopsTheReader)
{
    TiffRecipe r;
    // At 2 rows a strip this leaves further strips after an early stop, and the sink's exception
    // must come out unchanged.
    r.height = 10;
    const Bytes file = WriteTiff(r);
    MemorySource source(file);
    StoppingSink sink;
    EXPECT_THROW(ReadTiff(source, kRoomy, sink), Stop);
}

TEST(ReadTiffTest, AStreamIsHeldAndReadThroughTheOneWayIn)
{
    TiffRecipe r;
    r.width = 33, r.height = 17, r.compression = COMPRESSION_LZW, r.rowsPerStrip = 3;
    const Bytes file = WriteTiff(r);
    // One byte at a time, an odd size that lines up with nothing in the format, and a piece larger
    // than the file.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
        PictureInput input(std::make_unique<TrickleSource>(file, piece));
        // The format is known before any row is asked for, and the bytes looked at for it must
        // still be there when the picture is read.
        ASSERT_EQ(input.Format(), PictureFormat::Tiff);
        RecordingSink sink;
        const PictureInfo read = ReadPictureRows(input, kRoomy, sink);
        EXPECT_EQ(read.format, PictureFormat::Tiff) << piece;
        EXPECT_EQ(read.colour, "rgb") << piece;
        EXPECT_EQ(sink.Pixels(), ExpectedPixels(r)) << "pieces of " << piece;
    }
    // Cut short, the held stream fails as the file would.
    PictureInput cut(std::make_unique<TrickleSource>(Bytes(file.begin(), file.end() - 30), 7));
    RecordingSink sink;
    EXPECT_THROW(ReadPictureRows(cut, kRoomy, sink), EDamaged);
}

TEST(ReadTiffTest, AFailingSourceGivesItsOwnError)
{
    // A file on disk that fails part way would do the same; this source
    // throws from its offset reads.
    class Failing final : public ByteSource {
    public:
        explicit Failing(Bytes bytes) : bytes_(std::move(bytes)) {}
        // Claims to be seekable and gives its true size, so the reader takes the path of a file
        // and reads by offset, where the failure waits.
        bool Seekable() const noexcept override { return true; }
        std::uint64_t Size() const override { return bytes_.size(); }
        std::size_t ReadAt(std::uint64_t offset, std::uint8_t*, std::size_t) const override
        {
            throw EReadError("cannot be read at " + std::to_string(offset));
        }

    protected:
        std::size_t ReadSome(std::span<std::uint8_t>) override { return 0; }

    private:
        Bytes bytes_;
    };
    Failing source(WriteTiff(TiffRecipe{}));
    RecordingSink sink;
    // The type matters: an error of the source must not be turned into EDamaged, which would blame
    // the picture for a failed read.
    EXPECT_THROW(ReadTiff(source, kRoomy, sink), EReadError);
}

}  // namespace
