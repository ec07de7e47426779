#include "formats/OpenPicture.h"

#include "BmpKinds.h"
#include "Bombs.h"
#include "FileHelpers.h"
#include "FormatTestSupport.h"
#include "JpegTestSupport.h"
#include "PngBuilder.h"
#include "TestPaths.h"
#include "TiffWriter.h"
#include "WebpTestSupport.h"
#include "bmp/ReadBmp.h"
#include "formats/BitmapSink.h"
#include "formats/ExifOrientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {


using Bytes = std::vector<std::uint8_t>;

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A stream that cannot be read at an offset, as standard input.
std::unique_ptr<ByteSource> Stream(const Bytes& bytes, std::size_t piece = 1000)
{
    return std::make_unique<TrickleSource>(bytes, piece);
}

// Endless zeros, as /dev/zero; counts what was taken from it into a count
// that outlives it, as the input that owns it may be gone.
class Zeros final : public ByteSource {
public:
    explicit Zeros(std::uint64_t& given) : given_(given) {}

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override
    {
        std::fill(buffer.begin(), buffer.end(), 0);
        given_ += buffer.size();
        return buffer.size();
    }

private:
    std::uint64_t& given_;
};

Bytes Rest(ByteSource& source)
{
    Bytes all, piece(7);
    for (std::size_t got; (got = source.Read(piece)) > 0;)
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

// Rows gathered by their y, as a raster is filled, whatever order they come in.
std::vector<Bytes> RowsOf(PictureInput& input, const PixelBudget& budget = kDefaultBudget)
{
    BitmapSink sink;
    ReadPictureRows(input, budget, sink);
    std::vector<Bytes> rows;
    const TBitmap& bitmap = sink.Bitmap();
    for (int y = 0; y < bitmap.Height(); ++y)
        rows.emplace_back(bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * bitmap.Width());
    return rows;
}

std::vector<Bytes> LoadedRows(const Bytes& file)
{
    PictureInfo info;
    const TBitmap loaded = ReadBmpAs24Bit(MemorySource(file), PixelBudget{kDefaultMaxPixels, ~std::uint32_t{0}}, info);
    std::vector<Bytes> rows;
    for (int y = 0; y < loaded.Height(); ++y)
        rows.emplace_back(loaded.ScanLine(y), loaded.ScanLine(y) + 3 * loaded.Width());
    return rows;
}

// Random files short and long: none is text, whatever high bytes they hold.
TEST(OpenPictureTest, RandomBytesAreNotAPicture)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        try {
            PictureInput input(std::make_unique<MemorySource>(Noise(seed % 2 == 0 ? 3 + seed : 1000, seed)));
            ADD_FAILURE() << "seed " << seed << ": opened as " << FormatName(input.Format());
        } catch (const ENotSupported& e) {
            EXPECT_EQ(e.Message(), "not a picture") << "seed " << seed;
        }
    }
}

TEST(OpenPictureTest, WhatNoReaderTakesIsRefusedForWhatItIs)
{
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
        bool damaged;
    } cases[] = {
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}, "GIF pictures are not supported", false},
        {"HEIF", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "HEIF/AVIF pictures are not supported", false},
        {"AVIF", {0, 0, 0, 28, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, "HEIF/AVIF pictures are not supported", false},
        {"plain PPM", {'P', '3', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', '0', ' ', '0', ' ', '0', '\n'},
         "PNM pictures are not supported", false},
        {"PBM bitmap", {'P', '4', '\n', '2', ' ', '2', '\n', 0x40, 0x80}, "PNM pictures are not supported", false},
        {"ICO", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0}, "ICO pictures are not supported", false},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "plain text is not a picture", false},
        {"zeros", Bytes(100, 0), "not a picture", false},
        {"JPEG 2000 file", {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n', 0, 0, 0, 20},
         "JPEG 2000 pictures are not supported", false},
        {"JPEG 2000 codestream", {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0}, "JPEG 2000 pictures are not supported", false},
        {"JPEG XL file", {0, 0, 0, 12, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n', 0, 0, 0, 20},
         "JPEG XL pictures are not supported", false},
        {"JPEG XL codestream", {0xFF, 0x0A, 0xFA, 0x7F, 0x01}, "JPEG XL pictures are not supported", false},
        {"PSD", {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}, "PSD pictures are not supported", false},
        {"OpenEXR", {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}, "OpenEXR pictures are not supported", false},
        {"TGA, true colour", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 8, 0, 24, 0, 1, 2, 3},
         "TGA pictures are not supported", false},
        {"TGA, run-length palette", {0, 1, 9, 0, 0, 16, 0, 24, 0, 0, 0, 0, 16, 0, 8, 0, 8, 0x20, 1, 2, 3},
         "TGA pictures are not supported", false},
        {"TGA-like, a depth grey cannot have", {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 8, 0, 24, 0},
         "not a picture", false},
        {"UTF-8 text", {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', ' ', 0xE4, 0xB8, 0x96, '\n'}, "plain text is not a picture", false},
        {"Latin-1 text", {'c', 'a', 'f', 0xE9, ' ', 'a', 'u', ' ', 'l', 'a', 'i', 't', '\n'}, "not a picture", false},
        {"a line longer than the window", Bytes(300, 'a'), "not a picture", false},
        {"text with a NUL", {'h', 'e', 'l', 'l', 'o', 0, 'w', 'o', 'r', 'l', 'd', '\n'}, "not a picture", false},
        {"a PNG signature with its line ends changed", {0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n', 0, 0, 0, 13},
         "damaged PNG file: its signature is broken (line ends changed in transfer?)", true},
    };
    for (const auto& c : cases) {
        try {
            PictureInput input(std::make_unique<MemorySource>(c.bytes));
            ADD_FAILURE() << c.what << ": opened as " << FormatName(input.Format());
        } catch (const EDamaged& e) {
            EXPECT_TRUE(c.damaged) << c.what << ": damaged " << e.Message();
            EXPECT_EQ(e.Message(), c.reason) << c.what;
        } catch (const ENotSupported& e) {
            EXPECT_FALSE(c.damaged) << c.what << ": not supported " << e.Message();
            EXPECT_EQ(e.Message(), c.reason) << c.what;
        }
    }
}

// Every kind of BMP read from a stream, where the rows come from the picture
// taken up to its extent: the rows loading gives, and the bytes after it stay.
TEST(OpenPictureTest, AStreamedBmpIsReadToItsExtentAndNoFurther)
{
    const Bytes after = {'t', 'r', 'a', 'i', 'l', 'i', 'n', 'g', 0, 1, 2};
    for (const BmpKind& kind : EveryBmpKind()) {
        // A file cut short takes what follows it as its missing pixels: a
        // stream cannot tell where the cut was.
        const bool cutShort = kind.name.find("cut short") != std::string::npos || kind.name == "8-bit without a table";
        for (const bool trailing : {false, true}) {
            if (trailing && cutShort)
                continue;
            PictureInput input(Stream(trailing ? Joined({kind.file, after}) : kind.file));
            ASSERT_EQ(input.Format(), PictureFormat::Bmp) << kind.name;
            EXPECT_EQ(RowsOf(input), LoadedRows(kind.file)) << kind.name;
            EXPECT_NO_THROW(input.CheckNothingFollows()) << kind.name;
            EXPECT_EQ(Rest(input.Stream()), trailing ? after : Bytes{}) << kind.name;
        }
    }
}

TEST(OpenPictureTest, ACountOfAStreamedBmpIsTheCountOfTheFile)
{
    for (const BmpKind& kind : EveryBmpKind()) {
        TExactCounts fromFile(Channel::Green, Channel::Red), fromStream(Channel::Green, Channel::Red);
        PictureInput file(std::make_unique<MemorySource>(kind.file));
        PictureInput stream(Stream(kind.file, 3));
        const PictureInfo a = CountPicture(file, kDefaultBudget, fromFile);
        const PictureInfo b = CountPicture(stream, kDefaultBudget, fromStream);
        EXPECT_EQ(a.width, b.width) << kind.name;
        EXPECT_EQ(a.extent.cutShort, b.extent.cutShort) << kind.name;
        for (int row = 0; row < kMapSide; ++row)
            for (int column = 0; column < kMapSide; ++column)
                ASSERT_EQ(fromFile.At(column, row), fromStream.At(column, row)) << kind.name << " at " << column << "," << row;
    }
}

TEST(OpenPictureTest, AFurtherPictureOnTheStreamIsRefusedAndOtherBytesAreNot)
{
    const Bytes bmp = PlainBmp(3, 2, 24, Noise(12 * 2, 4)).Build();
    PngPicture picture;
    picture.width = 2;
    picture.height = 2;
    picture.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes png = BuildPng(picture);
    const Bytes webp = EncodeWebp(WebpTestPixels(3, 2, 3, 1), 3, 2, 3, true);
    const Bytes jpeg = MakeJpeg({20, 10, JCS_RGB, JCS_YCbCr, 2, 2});
    const struct {
        const char* what;
        Bytes first;
        Bytes then;
        bool refused;
    } cases[] = {
        {"BMP then BMP", bmp, bmp, true},
        {"BMP then PNG", bmp, png, true},
        {"PNG then PNG", png, png, true},
        {"PNG then BMP", png, bmp, true},
        {"JPEG then JPEG", jpeg, jpeg, true},
        {"JPEG then PNG", jpeg, png, true},
        {"PNG then JPEG", png, jpeg, true},
        {"BMP then text", bmp, {'e', 'n', 'd', '\n'}, false},
        {"PNG then zeros", png, Bytes(5000, 0), false},
        {"WebP then WebP", webp, webp, true},
        {"WebP then PNG", webp, png, true},
        {"PNG then WebP", png, webp, true},
        {"WebP then zeros", webp, Bytes(5000, 0), false},
        {"JPEG then zeros", jpeg, Bytes(5000, 0), false},
        {"TIFF then PNG", WriteTiff({}), png, true},
        {"TIFF then TIFF", WriteTiff({}), WriteTiff({}), true},
        {"TIFF then text", WriteTiff({}), {'e', 'n', 'd', '\n'}, false},
    };
    for (const auto& c : cases) {
        PictureInput input(Stream(Joined({c.first, c.then})));
        RowsOf(input);
        if (c.refused)
            EXPECT_THROW(input.CheckNothingFollows(), EMoreThanOnePicture) << c.what;
        else
            EXPECT_NO_THROW(input.CheckNothingFollows()) << c.what;
    }
}

// The streamed readers stop at the picture's end (a PNG's IEND, a JPEG's
// end-of-image marker) however the stream comes in pieces, even when the
// rest is shorter or longer than the readers' own pieces.
TEST(OpenPictureTest, AStreamedPngOrJpegLeavesWhatFollowsInTheStream)
{
    PngPicture picture;
    picture.width = 3;
    picture.height = 2;
    picture.samples.assign(18, 200);
    Bytes withText = BuildPng(picture);
    const Bytes text = png_builder::ChunkBytes("tEXt", {'a', 0, 'b'});
    withText.insert(withText.begin() + 33, text.begin(), text.end());  // after the signature and IHDR
    const struct {
        const char* what;
        Bytes file;
        std::size_t rows;
    } pictures[] = {
        {"PNG", BuildPng(picture), 2},
        {"PNG with text", withText, 2},
        {"JPEG", MakeJpeg({20, 10, JCS_RGB, JCS_YCbCr, 2, 2}), 10},
        {"progressive JPEG", MakeJpeg({20, 10, JCS_RGB, JCS_YCbCr, 2, 2, true}), 10},
    };
    Bytes longTail(200000);
    for (std::size_t i = 0; i < longTail.size(); ++i)
        longTail[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    for (const auto& p : pictures)
        for (const Bytes& after : {Bytes{'x'}, Bytes{'t', 'a', 'i', 'l', 0, 0xFF, 0xD9}, longTail})
            for (const std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{1} << 20}) {
                PictureInput input(Stream(Joined({p.file, after}), piece));
                EXPECT_EQ(RowsOf(input).size(), p.rows) << p.what;
                EXPECT_NO_THROW(input.CheckNothingFollows()) << p.what;
                const Bytes rest = Rest(input.Stream());
                EXPECT_TRUE(rest == after) << p.what << " followed by " << after.size() << " bytes in pieces of " << piece
                                           << ": " << rest.size() << " bytes were left";
            }
}

// An RLE8 BMP of these RLE data, with a colour table of `entries` colours.
BmpBuilder Rle8Bmp(int width, int height, int entries, Bytes data)
{
    BmpBuilder rle;
    rle.biWidth = width;
    rle.biHeight = height;
    rle.biBitCount = 8;
    rle.biCompression = 1;
    rle.colourTable = NoisyTable(entries);
    rle.pixels = std::move(data);
    return rle;
}

// A TIFF laid out as writers that stream lay it out: the directory first,
// then the tag data it points to, then the strips (one a row), every offset
// further on than the last. Without `sized`, the directory leaves out the
// strips' byte counts, which libtiff then works out.
Bytes DirectoryFirstTiff(std::uint16_t width, std::uint16_t height, const Bytes& rgb, bool sized = true)
{
    Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const std::uint32_t entries = sized ? 9 : 8;
    const std::uint32_t data = 8 + 2 + entries * 12 + 4;  // the bit depths, then the strips' offsets and sizes
    const std::uint32_t offsets = data + 6, sizes = offsets + 4u * height, strips = sizes + 4u * height;
    const std::uint32_t row = 3u * width;
    put16(entries);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(tag), put16(type), put32(count), put32(value);
    };
    entry(256, 3, 1, width);
    entry(257, 3, 1, height);
    entry(258, 3, 3, data);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, height, height == 1 ? strips : offsets);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, 1);
    if (sized)
        entry(279, 4, height, height == 1 ? row : sizes);
    put32(0);
    put16(8), put16(8), put16(8);
    for (std::uint32_t y = 0; y < height; ++y)
        put32(strips + y * row);
    for (std::uint32_t y = 0; y < height; ++y)
        put32(row);
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

// A header, then zeros without end, as a hostile pipe gives.
class HeadThenZeros final : public ByteSource {
public:
    HeadThenZeros(Bytes head, std::uint64_t& given) : head_(std::move(head)), given_(given) {}

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override
    {
        const std::size_t n = std::min(buffer.size(), head_.size() - at_);
        std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
        at_ += n;
        given_ += buffer.size();
        return buffer.size();
    }

private:
    Bytes head_;
    std::size_t at_ = 0;
    std::uint64_t& given_;
};

// A TIFF on a stream is read to the last byte its directories reach, and
// what follows stays in the stream: the directory at the end (libtiff's
// writer) or at the start (writers that stream), strips or tiles, either
// byte order, BigTIFF, several pages, however the stream comes in pieces.
TEST(OpenPictureTest, AStreamedTiffIsReadToTheLastByteItsDirectoriesReach)
{
    const Bytes rgb = Noise(3 * 4 * 3, 9);
    TiffRecipe tiled;
    tiled.width = 20, tiled.height = 18, tiled.tileWidth = 16, tiled.tileLength = 16;
    TiffRecipe big;
    big.bigEndian = true;
    TiffRecipe bigTiff;
    bigTiff.bigTiff = true;
    TiffRecipe pages;
    pages.pages = 3;
    TiffRecipe planes;
    planes.planar = PLANARCONFIG_SEPARATE;
    TiffRecipe deflate;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"strips, the directory last", WriteTiff({})},
        {"tiles", WriteTiff(tiled)},
        {"big-endian", WriteTiff(big)},
        {"BigTIFF", WriteTiff(bigTiff)},
        {"three pages", WriteTiff(pages)},
        {"samples in planes", WriteTiff(planes)},
        {"deflated", WriteTiff(deflate)},
        {"the directory first", DirectoryFirstTiff(4, 3, rgb)},
        {"the directory first, one strip", DirectoryFirstTiff(12, 1, rgb)},
    };
    const Bytes after{'\n', 'e', 'n', 'd'};
    for (const auto& c : cases) {
        PictureInput whole(std::make_unique<MemorySource>(c.file));
        const std::vector<Bytes> rows = RowsOf(whole);
        ASSERT_FALSE(rows.empty()) << c.what;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            PictureInput input(Stream(Joined({c.file, after}), piece));
            ASSERT_EQ(input.Format(), PictureFormat::Tiff) << c.what;
            EXPECT_EQ(RowsOf(input), rows) << c.what << " in pieces of " << piece;
            EXPECT_EQ(Rest(input.Stream()), after) << c.what << " in pieces of " << piece;
        }
    }
    // Directories without end, or laid over one another to list the same
    // strips again and again: damage, found in bounded work.
    Bytes chain{'I', 'I', 42, 0, 8, 0, 0, 0};
    for (std::uint32_t i = 0; i < 5000; ++i) {
        const std::uint32_t next = 8 + 6 * (i + 1);
        chain.insert(chain.end(), {0, 0, std::uint8_t(next), std::uint8_t(next >> 8), std::uint8_t(next >> 16), 0});
    }
    Bytes overlaid{'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::uint32_t strips = 16385, directories = 4096, array = 8 + directories * 30;
    for (std::uint32_t d = 0; d < directories; ++d) {
        const std::uint32_t next = d + 1 < directories ? 8 + 30 * (d + 1) : 0;
        const auto put32 = [&](std::uint32_t v) {
            overlaid.insert(overlaid.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
        };
        overlaid.insert(overlaid.end(), {2, 0, 0x11, 1, 4, 0});  // StripOffsets, LONG
        put32(strips), put32(array);
        overlaid.insert(overlaid.end(), {0x17, 1, 4, 0});  // StripByteCounts, LONG
        put32(strips), put32(array);
        put32(next);
    }
    overlaid.resize(array + 4 * strips, 0);
    for (const auto& [what, file, says] :
         {std::tuple{"a chain of 5000 directories", chain, "damaged TIFF file: more than 4096 directories"},
          std::tuple{"4096 directories of the same 16385 strips", overlaid,
                     "damaged TIFF file: its directories list more than 67108864 entries and pieces"}}) {
        PictureInput input(Stream(file));
        try {
            RowsOf(input);
            ADD_FAILURE() << what << ": read";
        } catch (const EDamaged& e) {
            EXPECT_EQ(e.Message(), says) << what;
        }
    }

    // A strip without its byte count (libtiff works out that of a lone
    // strip): the file is the whole stream, which is read to its end and
    // gives the file's picture.
    const Bytes unsized = Joined({DirectoryFirstTiff(12, 1, rgb, false), after});
    PictureInput unsizedFile(std::make_unique<MemorySource>(unsized));
    const std::vector<Bytes> unsizedRows = RowsOf(unsizedFile);
    ASSERT_EQ(unsizedRows.size(), 1u);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        PictureInput input(Stream(unsized, piece));
        EXPECT_EQ(RowsOf(input), unsizedRows) << "strips without byte counts in pieces of " << piece;
    }

    // Cut short on the stream, as in a file: damage.
    const Bytes file = DirectoryFirstTiff(4, 3, rgb);
    PictureInput cut(Stream(Bytes(file.begin(), file.end() - 1)));
    EXPECT_THROW(RowsOf(cut), EDamaged);

    // Directories referencing bytes far past the file's end, which libtiff
    // passes by: a stream that ends gives the file's picture; one that goes
    // on past what the budget allows is too large.
    const Bytes passedBy = ReadWholeFile(std::string(TestDataDir()) + "/fuzz-seeds-tiff/reaches-past-its-end.tif");
    const PixelBudget small{std::uint64_t{1} << 20, 1u << 14};
    PictureInput asFile(std::make_unique<MemorySource>(passedBy));
    const std::vector<Bytes> fileRows = RowsOf(asFile, small);
    ASSERT_FALSE(fileRows.empty());
    PictureInput asStream(Stream(passedBy, 7));
    EXPECT_EQ(RowsOf(asStream, small), fileRows);
    std::uint64_t given = 0;
    EXPECT_THROW(
        {
            PictureInput goesOn(std::make_unique<HeadThenZeros>(passedBy, given));
            RowsOf(goesOn, small);
        },
        EOverBudget);
}

// Pictures one after another on a stream are each read in turn; bytes after
// one that begin no picture are refused, saying how many and after which.
TEST(OpenPictureTest, NextPictureTakesEachPictureAndRefusesStrayBytes)
{
    const Bytes tiff = DirectoryFirstTiff(4, 3, Noise(36, 2));
    const Bytes jpeg = MakeJpeg({20, 10, JCS_RGB, JCS_YCbCr, 2, 2});
    const Bytes bmp = PlainBmp(3, 2, 24, Noise(12 * 2, 4)).Build();
    const struct {
        const char* what;
        Bytes stream;
        int pictures;
        const char* refusal;  // "" when the stream ends cleanly
    } cases[] = {
        {"three TIFFs", Joined({tiff, tiff, tiff}), 3, ""},
        {"TIFF, JPEG, BMP", Joined({tiff, jpeg, bmp}), 3, ""},
        {"a line end after the first", Joined({tiff, {'\n'}, jpeg}), 1, "1 byte after picture 1 is not a picture"},
        {"text after the second", Joined({jpeg, tiff, {'e', 'n', 'd', '\n'}}), 2, "4 bytes after picture 2 are not a picture"},
        {"zeros before a third", Joined({bmp, jpeg, Bytes(70000, 0), bmp}), 2,
         "70000 bytes after picture 2 are not a picture"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
            PictureInput input(Stream(c.stream, piece));
            int read = 0;
            std::string refusal;
            try {
                do {
                    RowsOf(input);
                    ++read;
                } while (input.NextPicture());
            } catch (const ENotSupported& e) {
                refusal = e.Message();
            }
            EXPECT_EQ(read, c.pictures) << c.what << " in pieces of " << piece;
            EXPECT_EQ(refusal, c.refusal) << c.what << " in pieces of " << piece;
        }
    }
}

TEST(OpenPictureTest, AnEndlessStreamOfZerosIsRefusedAtOnce)
{
    // The input, and the source with it, is gone once its constructor throws.
    std::uint64_t given = 0;
    EXPECT_THROW(PictureInput input(std::make_unique<Zeros>(given)), ENotSupported);
    EXPECT_LE(given, 1u << 16);
}

// A BMP whose header claims a picture at, and one pixel past, the budget.
TEST(OpenPictureTest, TheBudgetHoldsForEveryWayOfReading)
{
    const PixelBudget budget{600, 1u << 20};
    for (const int height : {20, 21}) {  // 30 x 20 = 600 pixels, then 630
        const Bytes file = PlainBmp(30, height, 8, Bytes(32 * std::size_t(height), 1)).Build();
        const bool over = 30 * height > 600;
        const auto check = [&](const char* way, auto&& read) {
            for (const bool stream : {false, true}) {
                PictureInput input(stream ? Stream(file) : std::unique_ptr<ByteSource>(new MemorySource(file)));
                if (over)
                    EXPECT_THROW(read(input), EOverBudget) << way << " of " << height << " rows";
                else
                    EXPECT_NO_THROW(read(input)) << way << " of " << height << " rows";
            }
        };
        check("rows", [&](PictureInput& input) { RowsOf(input, budget); });
        check("count", [&](PictureInput& input) {
            TExactCounts counts(Channel::Blue, Channel::Green);
            CountPicture(input, budget, counts);
        });
        check("whole", [&](PictureInput& input) {
            PictureInfo read;
            ReadPictureAs24Bit(input, budget, read);
        });
    }
}

// Pictures of every layout one after another on a stream, the last cut
// short, each counted as its own file is: facts, extent and cells, with and
// without transparent pixels left out, however the stream comes in pieces.
TEST(OpenPictureTest, EachBmpOfAStreamCountsAsItsFile)
{
    std::vector<BmpKind> kinds;
    for (BmpKind& kind : EveryBmpKind())
        if (kind.name.find("cut short") == std::string::npos && kind.name != "8-bit without a table")
            kinds.push_back(std::move(kind));
    BmpBuilder alpha = AlphaFieldsBmp(3, 2, {1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 0, 1, 1, 1, 0, 2, 2, 2, 5, 3, 3, 3, 0});
    kinds.push_back({"32-bit fields with alpha", alpha.Build()});
    const Bytes whole = PlainBmp(20, 20, 24, Noise(60 * 20, 14)).Build();
    kinds.push_back({"24-bit cut short inside a row", Bytes(whole.begin(), whole.end() - 100)});
    Bytes stream;
    for (const BmpKind& kind : kinds)
        stream.insert(stream.end(), kind.file.begin(), kind.file.end());
    for (const bool skip : {false, true}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
            PictureInput input(Stream(stream, piece));
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                const std::string how = kinds[i].name + (skip ? ", transparent left out" : "") + " in pieces of " +
                                        std::to_string(piece);
                TExactCounts fromFile(Channel::Red, Channel::Green), fromStream(Channel::Red, Channel::Green);
                PictureInput file(std::make_unique<MemorySource>(kinds[i].file));
                const PictureInfo a = CountPicture(file, kDefaultBudget, fromFile, skip);
                const PictureInfo b = CountPicture(input, kDefaultBudget, fromStream, skip);
                EXPECT_EQ(std::tie(a.width, a.height, a.bitDepth, a.rle, a.skipped),
                          std::tie(b.width, b.height, b.bitDepth, b.rle, b.skipped)) << how;
                EXPECT_EQ(std::tie(a.extent.held, a.extent.needed, a.extent.cutShort, a.extent.overrun),
                          std::tie(b.extent.held, b.extent.needed, b.extent.cutShort, b.extent.overrun)) << how;
                std::ostringstream cellsOfFile, cellsOfStream;
                fromFile.WriteCsv(cellsOfFile);
                fromStream.WriteCsv(cellsOfStream);
                EXPECT_EQ(cellsOfFile.str(), cellsOfStream.str()) << how;
                ASSERT_EQ(input.NextPicture(), i + 1 < kinds.size()) << how;
            }
        }
    }
}

// Uncompressed pictures on a stream are counted a few rows at a time, so
// ones larger than the whole memory budget are counted; RLE pictures are
// held, each in the block the one before used.
TEST(OpenPictureTest, AStreamedBmpIsCountedInAFewRowsOfMemory)
{
    MemoryBudget memory(std::uint64_t{1} << 20);
    const PixelBudget budget{kDefaultMaxPixels, 1u << 20, &memory};
    const Bytes large = PlainBmp(1000, 1000, 24, Noise(3000 * 1000, 31)).Build();
    Bytes runs;
    for (int row = 0; row < 100; ++row)
        runs.insert(runs.end(), {255, 1, 255, 2, 255, 3, 0, 0});
    runs.insert(runs.end(), {0, 1});
    const Bytes rle8 = Rle8Bmp(2000, 100, 4, runs).Build();
    PictureInput input(Stream(Joined({large, rle8, large, rle8, rle8})));
    for (int picture = 1; picture <= 5; ++picture) {
        TExactCounts counts(Channel::Blue, Channel::Green);
        const PictureInfo read = CountPicture(input, budget, counts);
        EXPECT_EQ(counts.Pixels(), read.Pixels()) << "picture " << picture;
        EXPECT_FALSE(read.extent.cutShort) << "picture " << picture;
        const std::uint64_t held = memory.Held();
        EXPECT_EQ(input.NextPicture(), picture < 5);
        EXPECT_EQ(memory.Held(), held) << "picture " << picture << ": its block given back";
    }
}

// Headers alone claiming pictures that no budget allows, then zeros for
// ever: refused from the headers, having read no more than they take.
TEST(OpenPictureTest, AStreamedBmpClaimingTooMuchIsRefusedFromItsHeaders)
{
    MemoryBudget memory(64 * (std::uint64_t{1} << 20));
    const PixelBudget budget{kDefaultMaxPixels, 1u << 20, &memory};
    const struct {
        const char* what;
        Bytes head;
        const char* refusal;
    } cases[] = {
        {"one pixel past the pixel limit", bombs::PlainBmpHeader(16384, 16385),
         "bmp picture of 16384 x 16385 pixels is over the limit of 268435456 pixels"},
        {"rows past the width limit", bombs::PlainBmpHeader(1 << 21, 1),
         "bmp picture of 2097152 x 1 pixels is wider than the limit of 1048576 pixels"},
        {"pixel data 2 GB on", bombs::PlainBmpHeader(16384, 16384, 0x7FFFFFF0u),
         "pixel data offset 2147483632 is far past the headers"},
    };
    for (const auto& c : cases) {
        std::uint64_t given = 0;
        std::string refusal;
        try {
            PictureInput input(std::make_unique<HeadThenZeros>(c.head, given));
            TExactCounts counts(Channel::Blue, Channel::Green);
            CountPicture(input, budget, counts);
        } catch (const EInvalidGraphic& e) {
            refusal = e.Message();
        }
        EXPECT_EQ(refusal, c.refusal) << c.what;
        EXPECT_LE(given, 2u << 20) << c.what << ": read on past the headers";
        EXPECT_EQ(memory.Held(), 0u) << c.what;
    }
}

// A small file claiming a picture just inside the budget: a stream of it
// takes what the file holds, not what the header claims.
TEST(OpenPictureTest, AStreamedBmpTakesOnlyWhatItHolds)
{
    const Bytes file = Rle8Bmp(16384, 16384, 2, {0, 1}).Build();  // end of picture at once
    PictureInput input(Stream(Joined({file, Bytes(1000, 7)})));
    TExactCounts counts(Channel::Blue, Channel::Green);
    const PictureInfo read = CountPicture(input, kDefaultBudget, counts);
    EXPECT_EQ(read.width, 16384);
    EXPECT_EQ(counts.Pixels(), 16384u * 16384u);
    EXPECT_EQ(Rest(input.Stream()), Bytes(1000, 7));
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Small files claiming pictures whose reading would hold far more memory than
// they are: each refused by the memory budget before the memory is taken,
// from a file and from a stream, with nothing held afterwards. Headers then
// endless zeros on a stream are refused with at most the budget read.
TEST(OpenPictureTest, BombsAreRefusedByTheMemoryBudgetBeforeTheyAreHeld)
{
    using namespace bombs;
    MemoryBudget memory(64 * kMiB);
    const PixelBudget budget{kDefaultMaxPixels, 1u << 20, &memory};
    const struct {
        const char* what;
        Bytes head;
        bool endless;  // on a stream, the head then zeros for ever
        bool refusedAsFile;  // a file of the head alone: refused by the budget too
    } cases[] = {
        {"lossless WebP claiming 16384 x 16384", LosslessWebp(16384, 16384), false, true},
        {"animated WebP on a canvas of 16384 x 16384", AnimatedWebp(16384, 16384), false, true},
        {"one-strip deflate TIFF claiming 16384 x 16384", OneStripTiff(16384, 16384), false, true},
        {"progressive JPEG claiming 16384 x 16384", ProgressiveJpeg(16384, 16384), false, true},
        {"interlaced PNG claiming 16384 x 16384", InterlacedPng(16384, 16384), false, true},
        {"RLE BMP claiming 4 GB of pixel data", RleBmpHeader(16384, 16384, 0xFFFFFFF0u), true, false},
        {"WebP whose RIFF size claims 4 GB", LosslessWebp(16384, 16384, 0xFFFFFFF0u), true, false},
        // Read up to where its directories point, which is past the budget.
        {"TIFF header pointing 2 GB on, then zeros", {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F}, true, false},
    };
    for (const auto& c : cases) {
        for (const bool stream : {false, true}) {
            const std::string how = std::string(c.what) + (stream ? " (stream)" : " (file)");
            std::uint64_t given = 0;
            std::unique_ptr<ByteSource> source;
            if (!stream)
                source = std::make_unique<MemorySource>(c.head);
            else if (c.endless)
                source = std::make_unique<HeadThenZeros>(c.head, given);
            else
                source = Stream(c.head);
            TExactCounts counts(Channel::Blue, Channel::Green);
            try {
                PictureInput input(std::move(source));
                CountPicture(input, budget, counts);
                EXPECT_FALSE(stream || c.refusedAsFile) << how << ": read";
            } catch (const EOverBudget& e) {
                EXPECT_EQ(e.Kind(), BudgetKind::Memory) << how << ": " << e.Message();
                EXPECT_NE(e.Message().find("over the memory limit of 64 MiB"), std::string::npos) << how << ": " << e.Message();
            } catch (const EInvalidGraphic& e) {
                EXPECT_FALSE(stream || c.refusedAsFile) << how << ": " << e.Message();
            }
            EXPECT_EQ(memory.Held(), 0u) << how;
            EXPECT_LE(given, 66 * kMiB) << how << ": read on past the budget";
        }
    }
}

// A still WebP is decoded straight into a raster that holds the whole
// picture: only the file and the decoder's own pixels are reserved, never a
// canvas beside the raster; rows for anything else need the canvas too.
TEST(OpenPictureTest, AWebpIsDecodedStraightIntoTheWholePicture)
{
    for (const bool lossless : {true, false}) {
        const int width = 64, height = 48;
        const Bytes file = EncodeWebp(WebpTestPixels(width, height, 3, 4), width, height, 3, lossless);
        // The file, and lossless pixels of four bytes, but no room for a canvas of three.
        const std::uint64_t decoder = lossless ? 4u * width * height : 0u;
        MemoryBudget memory(file.size() + decoder + 1024);
        const PixelBudget budget{kDefaultMaxPixels, 1u << 20, &memory};
        PictureInput whole(std::make_unique<MemorySource>(file));
        PictureInfo read;
        TBitmap picture;
        ASSERT_NO_THROW(picture = ReadPictureAs24Bit(whole, budget, read)) << (lossless ? "lossless" : "lossy");
        PictureInput again(std::make_unique<MemorySource>(file));
        const std::vector<Bytes> rows = RowsOf(again);
        ASSERT_EQ(picture.Height(), height);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(Bytes(picture.ScanLine(y), picture.ScanLine(y) + 3 * width), rows[std::size_t(y)]) << "row " << y;
        PictureInput counted(std::make_unique<MemorySource>(file));
        TExactCounts counts(Channel::Blue, Channel::Green);
        EXPECT_THROW(CountPicture(counted, budget, counts), EOverBudget) << (lossless ? "lossless" : "lossy");
        EXPECT_EQ(memory.Held(), 0u);
    }
}

// An Exif block (TIFF layout, little-endian) holding one orientation.
Bytes ExifWith(int orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
            static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
}

Bytes JpegWithExif(const Bytes& jpeg, int orientation)
{
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes exif = ExifWith(orientation);
    app1.insert(app1.end(), exif.begin(), exif.end());
    app1[2] = static_cast<std::uint8_t>((app1.size() - 2) >> 8);
    app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
    Bytes file(jpeg.begin(), jpeg.begin() + 2);
    file.insert(file.end(), app1.begin(), app1.end());
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

// The chunk put just before the image data, or just before IEND.
Bytes PngWithExif(const Bytes& png, int orientation, bool afterImage)
{
    const Bytes chunk = png_builder::ChunkBytes("eXIf", ExifWith(orientation));
    const char* before = afterImage ? "IEND" : "IDAT";
    const auto at = std::search(png.begin(), png.end(), before, before + 4) - 4;
    Bytes file(png.begin(), at);
    file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), at, png.end());
    return file;
}

// The stored rows as Exif's orientation shows them: mirrored (2), turned
// half round (3), flipped (4), transposed (5), a quarter clockwise (6),
// transposed the other way (7), a quarter anticlockwise (8).
std::vector<Bytes> Shown(const std::vector<Bytes>& stored, int orientation)
{
    const std::size_t h = stored.size(), w = stored.front().size() / 3;
    const bool turned = orientation >= 5;
    std::vector<Bytes> shown(turned ? w : h, Bytes(3 * (turned ? h : w)));
    for (std::size_t y = 0; y < shown.size(); ++y)
        for (std::size_t x = 0; x < shown[y].size() / 3; ++x) {
            std::size_t c = turned ? y : x, r = turned ? x : y;
            if (orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7)
                r = h - 1 - r;
            if (orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8)
                c = w - 1 - c;
            std::copy_n(stored[r].begin() + static_cast<std::ptrdiff_t>(3 * c), 3, shown[y].begin() + static_cast<std::ptrdiff_t>(3 * x));
        }
    return shown;
}

// The window and conversions show a photo as its Exif orientation asks, as
// every photo viewer does; its counts are the stored pixels', whichever.
TEST(OpenPictureTest, PicturesAreShownInTheirExifOrientationAndCountedAsStored)
{
    const int width = 7, height = 5;
    const Bytes jpeg = MakeJpeg({width, height, JCS_RGB, JCS_YCbCr, 1, 1});
    PngPicture picture{width, height, 2, 8, false, {}, {}, {}};
    for (int i = 0; i < width * height * 3; ++i)
        picture.samples.push_back(static_cast<std::uint16_t>(i * 37 % 256));
    const Bytes png = BuildPng(picture);
    const Bytes webp = EncodeWebp(WebpTestPixels(width, height, 3, 2), width, height, 3, true);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const struct {
            const char* what;
            Bytes file;
        } cases[] = {
            {"JPEG, APP1", JpegWithExif(jpeg, orientation)},
            {"PNG, eXIf before the image data", PngWithExif(png, orientation, false)},
            {"PNG, eXIf after it", PngWithExif(png, orientation, true)},
            {"WebP, EXIF chunk", WithChunk(webp, "EXIF", ExifWith(orientation))},
        };
        for (const auto& c : cases) {
            const std::string how = std::string(c.what) + ", orientation " + std::to_string(orientation);
            PictureInput rows(std::make_unique<MemorySource>(c.file));
            const std::vector<Bytes> stored = RowsOf(rows);
            PictureInput whole(std::make_unique<MemorySource>(c.file));
            PictureInfo read;
            const TBitmap picture = ReadPictureAs24Bit(whole, kDefaultBudget, read);
            std::vector<Bytes> got;
            for (int y = 0; y < picture.Height(); ++y)
                got.emplace_back(picture.ScanLine(y), picture.ScanLine(y) + 3 * picture.Width());
            EXPECT_EQ(got, Shown(stored, orientation)) << how;
            EXPECT_EQ(read.width, orientation >= 5 ? height : width) << how;

            TExactCounts counts(Channel::Blue, Channel::Green), asStored(Channel::Blue, Channel::Green);
            PictureInput counted(std::make_unique<MemorySource>(c.file));
            CountPicture(counted, kDefaultBudget, counts);
            for (const Bytes& row : stored)
                for (std::size_t x = 0; x < row.size(); x += 3)
                    asStored.AddCell(row[x], row[x + 1], 1);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    ASSERT_EQ(counts.At(x, y), asStored.At(x, y)) << how << ": cell " << x << ", " << y;
        }
    }
}

TEST(OpenPictureTest, ExifOrientationIsReadFromEitherByteOrderAndABrokenBlockIsNone)
{
    const Bytes little = ExifWith(6);
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), little.begin(), little.end());
    const Bytes big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0};
    Bytes longType = little;
    longType[12] = 4;  // LONG, not SHORT
    Bytes nine = little;
    nine[18] = 9;
    Bytes pastTheEnd = little;
    pastTheEnd[4] = 200;  // the directory's offset
    const struct {
        const char* what;
        Bytes exif;
        int orientation;
    } cases[] = {
        {"little-endian", little, 6},
        {"with the Exif prefix", prefixed, 6},
        {"big-endian", big, 8},
        {"cut inside the entry", Bytes(little.begin(), little.begin() + 16), 1},
        {"a LONG value", longType, 1},
        {"orientation 9", nine, 1},
        {"directory past the end", pastTheEnd, 1},
        {"empty", {}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExifOrientation(c.exif), c.orientation) << c.what;
}

}  // namespace
