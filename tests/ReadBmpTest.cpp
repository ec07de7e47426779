/*
 * Checks the BMP reader, from crafted bytes up to real files. Most tests alter a few fields of a
 * BmpBuilder, build the file in memory, read it with ReadBmp and compare the picture as 24-bit
 * text, or the error message, with what is expected. Others cut files short, look at the facts a
 * bitmap keeps, and check that a failed read leaves the bitmap as it was. The ReadBmpFile tests
 * add locks, pipes and permissions, and stored seed files and BMP Suite pictures are held against
 * known results.
 */
#include "bmp/ConvertTo24Bit.h"
#include "bmp/ReadBmp.h"
#include "core/Exception.h"

#include "BmpBuilder.h"
#include "BmpTestSupport.h"
#include "FileHelpers.h"
#include "TempDir.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

namespace {

// The fields run blue, green, red, reserved, the order of a BMP table entry, so red has its 255 in
// third place.
const TRGBQuad kBlack{0, 0, 0, 0};
const TRGBQuad kRed{0, 0, 255, 0};
const TRGBQuad kGreen{0, 255, 0, 0};
const TRGBQuad kBlue{255, 0, 0, 0};
// Index 0 is black, 1 red, 2 green and 3 blue. The expected texts of the palette cases are worked
// out from these positions unless a case changes the table.
const std::vector<TRGBQuad> kFourColours{kBlack, kRed, kGreen, kBlue};

// Reads and converts; the picture as text, or "fails: <message>".
std::string ReadAsText(const std::vector<std::uint8_t>& bytes)
{
    // A new bitmap for each call, so no case sees what an earlier one left behind.
    TBitmap bitmap;
    try {
        ReadBmp(bytes, bitmap);
        // Brings each depth to one form, so cases of 1 to 32 bits can share the same kind of
        // expected text. It sits inside the try, so a failure here also comes out as text instead
        // of ending the test.
        ConvertTo24Bit(bitmap);
    } catch (const Exception& e) {
        return "fails: " + e.Message();
    }
    return PictureText(bitmap);
}

// Gives an 8-bit picture with the four-colour table. The pixels are stored as passed, so the
// caller pads each row to a multiple of 4 bytes: width 3 takes 4 bytes a row. A case that swaps in
// a table of another length must also set biClrUsed, or set it to 0 for the full 256 entries,
// where the header has that field.
BmpBuilder Palette8(int width, int height, std::vector<std::uint8_t> pixels)
{
    BmpBuilder b;
    b.biWidth = width;
    b.biHeight = height;
    b.biBitCount = 8;
    b.biClrUsed = 4;
    b.colourTable = kFourColours;
    b.pixels = std::move(pixels);
    return b;
}

// 2 x 2, 24 bits: bottom row red, blue; top row green, white.
BmpBuilder Rgb24()
{
    BmpBuilder b;
    b.biWidth = 2;
    b.biHeight = 2;
    // A row is 2 x 3 = 6 bytes, padded to 8. Samples go blue, green, red, so 0, 0, 255 is red and
    // 255, 0, 0 is blue.
    b.pixels = {0, 0, 255, 255, 0, 0, 0, 0,  0, 255, 0, 255, 255, 255, 0, 0};
    return b;
}
// The text goes from the top row down with a slash between rows, so the row stored last comes
// first here. Colours are written red, green, blue.
const char* const kRgb24Text = "00ff00 ffffff / ff0000 0000ff";

// The file is held as a function, so it is built only when its case runs. One string can hold
// either outcome because ReadAsText returns pictures and failures alike as text.
struct TReadCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> file;
    std::string expected;  // picture text, or "fails: <message>"
};

// Binds a change to a base file. The lambda owns copies of both and alters a fresh copy of the
// base at each call, so cases cannot affect one another and their order does not matter.
std::function<std::vector<std::uint8_t>()> Built(std::function<void(BmpBuilder&)> change, BmpBuilder base = Rgb24())
{
    return [change, base] {
        BmpBuilder b = base;
        change(b);
        return b.Build();
    };
}

// For files the builder is not meant to make, such as a single byte or an icon; the bytes are
// passed on as they stand.
std::function<std::vector<std::uint8_t>()> Bytes(std::vector<std::uint8_t> bytes)
{
    return [bytes] { return bytes; };
}

void RunCases(const std::vector<TReadCase>& cases)
{
    // EXPECT and not ASSERT, so a wrong case is reported by its name and the rest still run.
    for (const TReadCase& c : cases)
        EXPECT_EQ(ReadAsText(c.file()), c.expected) << c.name;
}

// The message is compared too, so a case shows which check refused the file. That pins the order
// of the checks where two could refuse: compression 4 with bit count 0 must be reported as JPEG
// data, not as an unsupported bit count. The pixel limit is 2^28 = 268435456. The height -2^31 has
// no positive counterpart in 32 signed bits, and 2^20 x 2^20 = 2^40 does not fit in 32 bits at
// all, so both would slip past a check done in 32-bit arithmetic.
TEST(ReadBmp, RefusesWhatIsNoPictureItCanRead)
{
    // The BMP file header takes 14 bytes, so 13 is the longest length that still ends inside it.
    std::vector<std::uint8_t> thirteen{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<TReadCase> cases = {
        {"1 byte", Bytes({'B'}), "fails: too short to be a BMP file"},
        {"13 bytes starting BM", Bytes(thirteen), "fails: too short to be a BMP file"},
        {"an icon", Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0}), "fails: not a BMP file"},
        {"type BA", Built([](BmpBuilder& b) { b.bfType = "BA"; }), "fails: not a BMP file"},
        {"ends inside the header size", Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}),
         "fails: ends inside its info header"},
        {"ends inside the info header",
         [] { auto f = Rgb24().Build(); f.resize(40); return f; }, "fails: ends inside its info header"},
        {"header of 124 bytes cut at 100",
         [] { BmpBuilder b = Rgb24(); b.biSize = 124; b.pixels.clear(); auto f = b.Build(); f.resize(100); return f; },
         "fails: ends inside its info header"},
        {"header size 0", Built([](BmpBuilder& b) { b.biSize = 0; }), "fails: unsupported info header size 0"},
        {"header size 13", Built([](BmpBuilder& b) { b.biSize = 13; }), "fails: unsupported info header size 13"},
        {"header size 15", Built([](BmpBuilder& b) { b.biSize = 15; }), "fails: unsupported info header size 15"},
        {"planes 0", Built([](BmpBuilder& b) { b.biPlanes = 0; }), "fails: planes 0, not 1"},
        {"planes 2", Built([](BmpBuilder& b) { b.biPlanes = 2; }), "fails: planes 2, not 1"},
        {"core planes 3", Built([](BmpBuilder& b) { b.biSize = 12; b.biPlanes = 3; }), "fails: planes 3, not 1"},
        {"bit count 0", Built([](BmpBuilder& b) { b.biBitCount = 0; }), "fails: unsupported bit count 0"},
        {"bit count 3", Built([](BmpBuilder& b) { b.biBitCount = 3; }), "fails: unsupported bit count 3"},
        {"bit count 64", Built([](BmpBuilder& b) { b.biBitCount = 64; }), "fails: unsupported bit count 64"},
        {"JPEG inside", Built([](BmpBuilder& b) { b.biCompression = 4; }),
         "fails: BMP pictures holding JPEG or PNG data are not supported"},
        {"PNG inside", Built([](BmpBuilder& b) { b.biCompression = 5; }),
         "fails: BMP pictures holding JPEG or PNG data are not supported"},
        {"JPEG inside, bit count 0 as writers give it", Built([](BmpBuilder& b) { b.biCompression = 4; b.biBitCount = 0; }),
         "fails: BMP pictures holding JPEG or PNG data are not supported"},
        {"PNG inside, bit count 0 as writers give it", Built([](BmpBuilder& b) { b.biCompression = 5; b.biBitCount = 0; }),
         "fails: BMP pictures holding JPEG or PNG data are not supported"},
        {"CMYK", Built([](BmpBuilder& b) { b.biCompression = 11; }), "fails: unsupported compression 11"},
        {"RLE8 at 4 bits", Built([](BmpBuilder& b) { b.biBitCount = 4; b.biCompression = 1; }),
         "fails: compression 1 with bit count 4"},
        {"RLE4 at 8 bits", Built([](BmpBuilder& b) { b.biBitCount = 8; b.biCompression = 2; }),
         "fails: compression 2 with bit count 8"},
        {"bit fields at 24 bits", Built([](BmpBuilder& b) { b.biCompression = 3; }),
         "fails: compression 3 with bit count 24"},
        {"width 0", Built([](BmpBuilder& b) { b.biWidth = 0; }), "fails: width 0"},
        {"width -2", Built([](BmpBuilder& b) { b.biWidth = -2; }), "fails: width -2"},
        {"height 0", Built([](BmpBuilder& b) { b.biHeight = 0; }), "fails: height 0"},
        {"core width 0", Built([](BmpBuilder& b) { b.biSize = 12; b.biWidth = 0; }), "fails: width 0"},
        {"core height 0", Built([](BmpBuilder& b) { b.biSize = 12; b.biHeight = 0; }), "fails: height 0"},
        {"most negative height", Built([](BmpBuilder& b) { b.biWidth = 1; b.biHeight = std::numeric_limits<std::int32_t>::min(); }),
         "fails: bmp picture of 1 x 2147483648 pixels is over the limit of 268435456 pixels"},
        {"a million squared", Built([](BmpBuilder& b) { b.biWidth = 1 << 20; b.biHeight = 1 << 20; }),
         "fails: bmp picture of 1048576 x 1048576 pixels is over the limit of 268435456 pixels"},
        {"ends inside the masks",
         Built([](BmpBuilder& b) { b.biBitCount = 16; b.biCompression = 3; b.masksAfterHeader = {0x7C00, 0x03E0}; b.pixels.clear(); }),
         "fails: ends inside its colour masks"},
        {"ends inside the four masks of alpha bit fields",
         Built([](BmpBuilder& b) { b.biBitCount = 32; b.biCompression = 6; b.masksAfterHeader = {0xFF0000, 0xFF00, 0xFF}; b.pixels.clear(); }),
         "fails: ends inside its colour masks"},
        {"mask with a hole",
         Built([](BmpBuilder& b) { b.biBitCount = 16; b.biCompression = 3; b.masksAfterHeader = {0x7C00, 0x03E0, 0x0015}; }),
         "fails: colour mask 0x00000015 is not one run of bits"},
        {"mask with a hole in a 108-byte header",
         Built([](BmpBuilder& b) { b.biSize = 108; b.biBitCount = 32; b.biCompression = 3; b.redMask = 0xFF00FF00; b.greenMask = 0xFF; }),
         "fails: colour mask 0xFF00FF00 is not one run of bits"},
        {"ends inside the colour table",
         Built([](BmpBuilder& b) { b.bfOffBits = 0; b.biClrUsed = 0; b.colourTable = GreyTable(10); }, Palette8(1, 1, {})),
         "fails: ends inside its colour table"},
        {"colours used past the end",
         Built([](BmpBuilder& b) { b.bfOffBits = 0; b.biClrUsed = 1000; b.colourTable = GreyTable(300); b.pixels.clear(); }, Palette8(1, 1, {})),
         "fails: ends inside its colour table"},
        {"a table cut short by an offset at the very end of the file",
         Built([](BmpBuilder& b) { b.biClrUsed = 0; b.colourTable = GreyTable(10); b.pixels.clear(); b.bfOffBits = 14 + 40 + 10 * 4; },
               Palette8(1, 1, {})),
         "fails: ends inside its colour table"},
        {"core table cut short",
         Built([](BmpBuilder& b) { b.biSize = 12; b.bfOffBits = 0; b.colourTable = GreyTable(255); }, Palette8(1, 1, {})),
         "fails: ends inside its colour table"},
    };
    // In the colour table cases, a used count of 0 at 8 bits means 256 entries, or 1024 bytes,
    // while ten entries give only 40. With bfOffBits at 14 + 40 + 10 * 4 = 94, the very end of the
    // file, the short table is refused. MendsWhatTheHeadersGetWrong has the counterpart, where
    // pixel data follow the offset and a short table is accepted.
    RunCases(cases);
}

// The cases with unusual header sizes expect the plain Rgb24 text, so fields that a short header
// lacks must read as 0 and bytes past the known fields must be skipped. An 18-byte header holds
// only two of the four bytes of the compression field. Were they used, the value would be 1, which
// is refused at 24 bits.
TEST(ReadBmp, ReadsEveryDepthAndHeader)
{
    const std::vector<TReadCase> cases = {
        {"24 bits, bottom-up", Built([](BmpBuilder&) {}), kRgb24Text},
        {"24 bits, top-down", Built([](BmpBuilder& b) {
             // A negative height means that rows are stored from the top, so the two rows of Rgb24
             // change places in the data and the text stays the same.
             b.biHeight = -2;
             b.pixels = {0, 255, 0, 255, 255, 255, 0, 0,  0, 0, 255, 255, 0, 0, 0, 0};
         }), kRgb24Text},
        {"core header, 24 bits", Built([](BmpBuilder& b) { b.biSize = 12; }), kRgb24Text},
        {"OS/2 header of 64 bytes", Built([](BmpBuilder& b) { b.biSize = 64; }), kRgb24Text},
        {"header of 16 bytes", Built([](BmpBuilder& b) { b.biSize = 16; }), kRgb24Text},
        {"header of 18 bytes: the part of the compression field reads as 0",
         Built([](BmpBuilder& b) { b.biSize = 18; b.biCompression = 1; }), kRgb24Text},
        {"header of 108 bytes", Built([](BmpBuilder& b) { b.biSize = 108; }), kRgb24Text},
        {"header of 124 bytes with stray masks and no bit fields",
         Built([](BmpBuilder& b) { b.biSize = 124; b.redMask = 0x3; b.greenMask = 0x5; }), kRgb24Text},
        {"header longer than any known", Built([](BmpBuilder& b) { b.biSize = 200; }), kRgb24Text},
        {"1 bit", Built([](BmpBuilder& b) {
             b.biWidth = 10; b.biHeight = 1; b.biBitCount = 1; b.colourTable = {kBlack, kRed};
             // Bits are taken from the most significant down: 10100000 gives pixels 1 to 8, and
             // the top two bits of the next byte, 0 and 1, give pixels 9 and 10. The two bytes in
             // use are padded to 4.
             b.pixels = {0b10100000, 0b01000000, 0, 0};
         }), "ff0000 000000 ff0000 000000 000000 000000 000000 000000 000000 ff0000"},
        {"2 bits", Built([](BmpBuilder& b) {
             b.biWidth = 5; b.biHeight = 1; b.biBitCount = 2; b.colourTable = kFourColours;
             // Two bits a pixel, highest first: 00 01 10 11 gives entries 0, 1, 2, 3, and the
             // fifth pixel is the 10 at the top of the second byte, entry 2.
             b.pixels = {0b00011011, 0b10000000, 0, 0};
         }), "000000 ff0000 00ff00 0000ff 00ff00"},
        {"4 bits", Built([](BmpBuilder& b) {
             b.biWidth = 3; b.biHeight = 1; b.biBitCount = 4; b.biClrUsed = 4; b.colourTable = kFourColours;
             // The high nibble is the left pixel, so the bytes give 3, 2, 1. The last nibble lies
             // past the width and is not used.
             b.pixels = {0x32, 0x10, 0, 0};
         }), "0000ff 00ff00 ff0000"},
        {"8 bits, two entries of one colour", Built([](BmpBuilder& b) { b.colourTable[2] = kRed; },
             Palette8(3, 1, {1, 2, 3, 0})), "ff0000 ff0000 0000ff"},
        {"core header, 8 bits with 3-byte entries", Built([](BmpBuilder& b) { b.biSize = 12; b.colourTable = GreyTable(256); },
             Palette8(3, 1, {0, 128, 255, 0})), "000000 808080 ffffff"},
        {"16 bits, 5-5-5", Built([](BmpBuilder& b) {
             b.biWidth = 3; b.biHeight = 1; b.biBitCount = 16;
             // Values are stored low byte first, so 0x00, 0x7C is 0x7C00, the five red bits. A
             // five-bit value is scaled to 255 with rounding: 16 * 255 / 31 = 131.6, which gives
             // 132, or 0x84.
             b.pixels = {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x00, 0, 0};  // red 31, green 31, blue 16
         }), "ff0000 00ff00 000084"},
        {"16 bits, 5-6-5 masks after the header", Built([](BmpBuilder& b) {
             b.biWidth = 2; b.biHeight = 1; b.biBitCount = 16; b.biCompression = 3;
             // With compression 3 and a 40-byte header, the three masks stand between the header
             // and the pixel data, in the order red, green, blue.
             b.masksAfterHeader = {0xF800, 0x07E0, 0x001F};
             // 0x0020 is the lowest of six green bits: 1 * 255 / 63 = 4.05, which gives 4. A
             // reader that treated green as five bits would give a different number.
             b.pixels = {0x20, 0x00, 0xFF, 0xFF};  // green 1 of 63; white
         }), "000400 ffffff"},
        {"16 bits, masks in a 52-byte header", Built([](BmpBuilder& b) {
             b.biSize = 52; b.biWidth = 1; b.biHeight = 1; b.biBitCount = 16; b.biCompression = 3;
             // A 52-byte header has room for the three masks in its own fields, so
             // masksAfterHeader stays unset here.
             b.redMask = 0xF800; b.greenMask = 0x07E0; b.blueMask = 0x001F;
             b.pixels = {0x00, 0xF8, 0, 0};
         }), "ff0000"},
        {"32 bits, alpha bit fields in a 56-byte header", Built([](BmpBuilder& b) {
             b.biSize = 56; b.biWidth = 1; b.biHeight = 1; b.biBitCount = 32; b.biCompression = 6;
             // Red is in the lowest byte, the reverse of the usual layout, so the stored 0x11 must
             // come out as red. The alpha byte 0x44 does not appear in the result.
             b.redMask = 0xFF; b.greenMask = 0xFF00; b.blueMask = 0xFF0000; b.alphaMask = 0xFF000000;
             b.pixels = {0x11, 0x22, 0x33, 0x44};
         }), "112233"},
        {"32 bits, alpha bit fields with four masks after a 40-byte header", Built([](BmpBuilder& b) {
             b.biWidth = 1; b.biHeight = 1; b.biBitCount = 32; b.biCompression = 6;
             // Compression 6 takes four masks after a 40-byte header. A reader that took three
             // would begin the pixel data 4 bytes early, inside the alpha mask.
             b.masksAfterHeader = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
             b.pixels = {0x11, 0x22, 0x33, 0x44};
         }), "332211"},
        {"32 bits, no bit fields: the fourth byte is dropped", Built([](BmpBuilder& b) {
             // Without masks the bytes are blue, green, red and one unused, so 0x11 is blue and
             // 0x99 must leave no trace in the picture.
             b.biWidth = 1; b.biHeight = 1; b.biBitCount = 32; b.pixels = {0x11, 0x22, 0x33, 0x99};
         }), "332211"},
        {"32 bits, 10-bit channels", Built([](BmpBuilder& b) {
             b.biWidth = 1; b.biHeight = 1; b.biBitCount = 32; b.biCompression = 3;
             b.masksAfterHeader = {0x3FF00000, 0x000FFC00, 0x000003FF};
             // The four bytes form 0x3FF00401. Red is the full 1023 and becomes 255, while 1 * 255
             // / 1023 = 0.25 rounds to 0 for green and blue.
             b.pixels = {0x01, 0x04, 0xF0, 0x3F};  // red 1023, green 1, blue 1
         }), "ff0000"},
        {"a zero mask gives a channel of 0", Built([](BmpBuilder& b) {
             b.biWidth = 1; b.biHeight = 1; b.biBitCount = 16; b.biCompression = 3;
             // No bits select green, so it has no maximum to scale by. The channel must come out
             // as 0 without a division by that maximum, though each bit of the pixel is set.
             b.masksAfterHeader = {0xF800, 0, 0x001F};
             b.pixels = {0xFF, 0xFF, 0, 0};
         }), "ff00ff"},
        {"three zero masks give black", Built([](BmpBuilder& b) {
             b.biWidth = 1; b.biHeight = 1; b.biBitCount = 32; b.biCompression = 3;
             // Present but all zero: the masks are taken as given and not replaced by the default
             // layout, which would turn this pixel white.
             b.masksAfterHeader = {0, 0, 0};
             b.pixels = {0xFF, 0xFF, 0xFF, 0xFF};
         }), "000000"},
    };
    RunCases(cases);
}

// These files are damaged or contradict themselves but still hold a picture, so the reader must
// recover and not refuse. An offset that cannot be right is replaced by the place just after the
// table, and a table shorter than the depth allows leaves the higher indices black. Missing pixel
// bytes count as 0, which for a palette picture means entry 0 and not black; one case makes that
// entry blue to tell the two apart.
TEST(ReadBmp, MendsWhatTheHeadersGetWrong)
{
    const std::vector<TReadCase> cases = {
        {"pixel data stop halfway: the top row is black", Built([](BmpBuilder& b) { b.pixels.resize(8); }),
         "000000 000000 / ff0000 0000ff"},
        {"palette data stop halfway: the top row is entry 0",
         Built([](BmpBuilder& b) { b.colourTable[0] = kBlue; }, Palette8(2, 2, {1, 2, 0, 0})),
         "0000ff 0000ff / ff0000 00ff00"},
        {"top-down data stop halfway: the bottom row is black", Built([](BmpBuilder& b) {
             // Only 8 bytes, one padded row, are left. Since rows are stored from the top here,
             // the missing row is the bottom one.
             b.biHeight = -2; b.pixels = {0, 255, 0, 255, 255, 255, 0, 0};
         }), "00ff00 ffffff / 000000 000000"},
        {"no pixel data at all", Built([](BmpBuilder& b) { b.pixels.clear(); }), "000000 000000 / 000000 000000"},
        {"image size too small is only a hint", Built([](BmpBuilder& b) { b.biSizeImage = 3; }), kRgb24Text},
        {"image size too large is only a hint", Built([](BmpBuilder& b) { b.biSizeImage = 1 << 30; }), kRgb24Text},
        {"a gap before the pixel data is skipped", Built([](BmpBuilder& b) { b.gap = {9, 9, 9, 9, 9, 9}; }), kRgb24Text},
        {"offset 0: the data follow the table",
         Built([](BmpBuilder& b) { b.bfOffBits = 0; }, Palette8(2, 1, {1, 3, 0, 0})), "ff0000 0000ff"},
        {"offset inside the headers: the data follow the table",
         Built([](BmpBuilder& b) { b.bfOffBits = 20; }, Palette8(2, 1, {1, 3, 0, 0})), "ff0000 0000ff"},
        {"offset past the end: the data follow the table",
         Built([](BmpBuilder& b) { b.bfOffBits = 5000; }, Palette8(2, 1, {1, 3, 0, 0})), "ff0000 0000ff"},
        {"a table running past the offset holds what fits before it",
         Built([](BmpBuilder& b) { b.biClrUsed = 0; b.colourTable = {kBlack, kRed}; }, Palette8(3, 1, {1, 0, 200, 0})),
         "ff0000 000000 000000"},
        {"a short table: indices past it are black",
         Built([](BmpBuilder& b) { b.biClrUsed = 2; b.colourTable = {kGreen, kRed}; }, Palette8(3, 1, {1, 2, 255, 0})),
         "ff0000 000000 000000"},
        {"colours used above 256: the first 256 kept, the rest skipped",
         Built([](BmpBuilder& b) {
             // With offset 0 the data follow the table, so the reader must step over all 300
             // entries, 1200 bytes, and not just the 256 it keeps. If it stopped after 256, the
             // two pixels would be read from the bytes of entry 256 and not as indices 255 and 17.
             b.bfOffBits = 0; b.biClrUsed = 300; b.colourTable = GreyTable(300); b.colourTable[255] = kBlue;
         }, Palette8(2, 1, {255, 17, 0, 0})),
         "0000ff 0e0e0e"},
        {"a 1-bit table of 300 entries",
         Built([](BmpBuilder& b) {
             b.biWidth = 2; b.biBitCount = 1; b.bfOffBits = 0; b.biClrUsed = 300; b.colourTable = GreyTable(300);
             // 0x40 is 01000000, so the two pixels are entries 0 and 1. The data are again found
             // only past all 300 entries, although one bit can reach just two of them.
             b.colourTable[1] = kRed; b.pixels = {0x40, 0, 0, 0};
         }, Palette8(2, 1, {})),
         "000000 ff0000"},
    };
    RunCases(cases);
}

// A pair with a nonzero first byte is a run: count, then value. After a zero byte, 0 ends the row,
// 1 ends the picture, 2 moves by the two bytes that follow, and 3 or more is an absolute run of
// that many pixels, padded to an even number of bytes. Whatever the data say, writing must stay
// inside the picture.
TEST(ReadBmp, DecodesRunLengthsWithinThePicture)
{
    auto rle8 = [](int width, int height, std::vector<std::uint8_t> data) {
        BmpBuilder b = Palette8(width, height, std::move(data));
        b.biCompression = 1;
        // The decoder reads no further than biSizeImage, so it is set to the true length of the
        // data. Two cases change it afterwards to 2 and to 0 to show the bound and the fallback.
        b.biSizeImage = static_cast<std::uint32_t>(b.pixels.size());
        return b;
    };
    auto rle4 = [](int width, int height, std::vector<std::uint8_t> data) {
        BmpBuilder b = Palette8(width, height, std::move(data));
        // Palette8 sets 8 bits, and compression 2 is refused at that depth, so depth and
        // compression have to change together. The table of four colours serves 4-bit indices as
        // well.
        b.biBitCount = 4;
        b.biCompression = 2;
        b.biSizeImage = static_cast<std::uint32_t>(b.pixels.size());
        return b;
    };
    // In the first case, 6, 1 asks for six red pixels and is clipped to four on the bottom row.
    // Next, 0, 3, 2, 3, 2, 0 writes green, blue, green and skips one padding byte. On the top row,
    // 0, 2, 1, 0 moves one pixel right, 1, 3 writes a blue pixel there, and 0, 1 ends the picture.
    // Pixels that no command reaches keep entry 0.
    const std::vector<TReadCase> cases = {
        {"RLE8: clipped run, absolute with padding, delta, end of bitmap",
         Built([](BmpBuilder&) {}, rle8(4, 3, {6, 1, 0, 0,  0, 3, 2, 3, 2, 0, 0, 0,  0, 2, 1, 0, 1, 3, 0, 1})),
         "000000 0000ff 000000 000000 / 00ff00 0000ff 00ff00 000000 / ff0000 ff0000 ff0000 ff0000"},
        {"RLE8: absolute run past the row is clipped",
         Built([](BmpBuilder&) {}, rle8(2, 1, {0, 4, 1, 2, 3, 3, 0, 1})), "ff0000 00ff00"},
        {"RLE8: delta past the picture ends the decoding",
         Built([](BmpBuilder&) {}, rle8(2, 2, {1, 1, 0, 2, 0, 5, 2, 3, 0, 1})), "000000 000000 / ff0000 000000"},
        {"RLE8: rows past the last are ignored",
         Built([](BmpBuilder&) {}, rle8(1, 1, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3})), "ff0000"},
        {"RLE8: data that end mid-command stop cleanly",
         Built([](BmpBuilder&) {}, rle8(3, 1, {1, 1, 0, 5, 2})), "ff0000 000000 000000"},
        {"RLE8: absolute count longer than the data",
         Built([](BmpBuilder&) {}, rle8(3, 1, {0, 200, 2, 2})), "000000 000000 000000"},
        {"RLE8: end of line on the last row, then nothing",
         Built([](BmpBuilder&) {}, rle8(2, 2, {2, 3, 0, 0})), "000000 000000 / 0000ff 0000ff"},
        {"RLE8: the image size bounds the data",
         Built([](BmpBuilder& b) { b.biSizeImage = 2; }, rle8(2, 1, {1, 1, 1, 2, 0, 1})), "ff0000 000000"},
        {"RLE8: image size 0 reads row size times height",
         Built([](BmpBuilder& b) { b.biSizeImage = 0; }, rle8(2, 1, {1, 1, 1, 2, 0, 1})), "ff0000 00ff00"},
        {"RLE8: top-down rows are decoded top first",
         Built([](BmpBuilder& b) { b.biHeight = -2; }, rle8(1, 2, {1, 1, 0, 0, 1, 2, 0, 1})), "ff0000 / 00ff00"},
        {"RLE4: alternating nibbles, clipped, absolute",
         Built([](BmpBuilder&) {}, rle4(4, 2, {5, 0x12, 0, 0,  0, 3, 0x31, 0x20, 0, 1})),
         "0000ff ff0000 00ff00 000000 / ff0000 00ff00 ff0000 00ff00"},
        {"RLE4: odd position writes the low nibble only",
         Built([](BmpBuilder&) {}, rle4(3, 1, {1, 0x11, 2, 0x33, 0, 1})), "ff0000 0000ff 0000ff"},
        {"RLE4: absolute with word padding",
         Built([](BmpBuilder&) {}, rle4(6, 1, {0, 5, 0x12, 0x31, 0x20, 0, 1, 0x33, 0, 1})),
         "ff0000 00ff00 0000ff ff0000 00ff00 0000ff"},
    };
    // With image size 0 the limit is the padded row size times the height, here 4 x 1 = 4 bytes,
    // just enough for the two one-pixel runs. An absolute run whose bytes are not all present
    // writes nothing, which is why a count of 200 with two bytes of data leaves the row black.
    RunCases(cases);
}

// Every prefix of a file is read without a crash: those that end before the
// pixel data fail, the others give the picture with what is missing zero.
TEST(ReadBmp, EveryTruncationIsSafe)
{
    // Three kinds of file, each with something different before the pixel data: a colour table,
    // masks after the header, and a table followed by run-length data.
    BmpBuilder palette = Palette8(3, 2, {1, 2, 3, 0, 3, 2, 1, 0});
    BmpBuilder fields;
    fields.biSize = 40;
    fields.biWidth = 2;
    fields.biHeight = -2;
    fields.biBitCount = 16;
    fields.biCompression = 3;
    fields.masksAfterHeader = {0xF800, 0x07E0, 0x001F};
    // Two 16-bit pixels fill 4 bytes, so these rows have no padding.
    fields.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    BmpBuilder rle = Palette8(4, 2, {4, 1, 0, 0, 0, 4, 1, 2, 3, 0, 0, 1});
    rle.biCompression = 1;

    for (const BmpBuilder* builder : {&palette, &fields, &rle}) {
        const std::vector<std::uint8_t> whole = builder->Build();
        // The builder writes the pixel data last, so the data begin at the file length less their
        // size. For the bit-field file that is 14 + 40 + 12 = 66.
        const std::size_t dataAt = whole.size() - builder->pixels.size();
        // Runs up to and including the full length, so the uncut file is checked as well.
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            TBitmap bitmap;
            bool read = true;
            try {
                ReadBmp(prefix, bitmap);
                ConvertTo24Bit(bitmap);
            } catch (const EInvalidGraphic&) {
                read = false;
            }
            // Length 0 is a special case, as an empty file reads as an empty raster. A cut exactly
            // at dataAt is the shortest prefix that gives a picture, with no pixel bytes at all.
            const bool expected = length == 0 || length >= dataAt;
            EXPECT_EQ(read, expected) << "file of " << whole.size() << " bytes cut to " << length;
            // The empty raster has width 0, so only a prefix that gave a picture can be compared
            // with the builder.
            if (read && length > 0) {
                EXPECT_EQ(bitmap.Width(), builder->biWidth) << "cut to " << length;
            }
        }
    }
}

TEST(ReadBmp, KeepsTheFactsOfItsFile)
{
    BmpBuilder b = Rgb24();
    b.biHeight = -2;
    b.biXPelsPerMeter = 3780;
    // A negative value shows that the field is kept as a signed number and is not corrected or
    // cleared.
    b.biYPelsPerMeter = -7;
    b.biClrImportant = 12;
    TBitmap bitmap;
    ReadBmp(b.Build(), bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(bitmap.RowOrder(), TRowOrder::TopDown);
    EXPECT_EQ(bitmap.XPelsPerMeter(), 3780);
    EXPECT_EQ(bitmap.YPelsPerMeter(), -7);
    EXPECT_EQ(bitmap.ClrImportant(), 12u);
    EXPECT_FALSE(bitmap.CoreHeader());
    EXPECT_TRUE(bitmap.Palette().empty()) << "a 24-bit picture carries no palette";

    // The file's bytes, padding included, in the file's order.
    const std::vector<std::uint8_t> file = b.Build();
    // Two rows of 8 bytes make 16, the last 16 of the file. The comparison covers padding bytes
    // and row order, so it would catch a reader that turned the rows over or packed them.
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.Bits(), bitmap.Bits() + bitmap.ImageSize()),
              std::vector<std::uint8_t>(file.end() - 16, file.end()));

    BmpBuilder core = Palette8(2, 1, {1, 2, 0, 0});
    core.biSize = 12;
    // A core header has no field for the number of colours used, so the table must be full: 256
    // entries at 8 bits. The 4 that Palette8 puts in biClrUsed plays no part.
    core.colourTable = GreyTable(256);
    // Reads into the bitmap that still holds the top-down picture, so the row order must change
    // back and not merely start out right.
    ReadBmp(core.Build(), bitmap);
    EXPECT_TRUE(bitmap.CoreHeader());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.RowOrder(), TRowOrder::BottomUp);
    EXPECT_EQ(bitmap.Palette().size(), 256u) << "a core table has 2^bits entries";

    BmpBuilder palette = Palette8(2, 1, {1, 2, 0, 0});
    // This read follows the core one on the same bitmap, so a flag that was set but not cleared
    // again would show here.
    ReadBmp(palette.Build(), bitmap);
    EXPECT_FALSE(bitmap.CoreHeader()) << "a successful read replaces every fact";
    EXPECT_EQ(bitmap.Palette(), kFourColours);
}

TEST(ReadBmp, AFailedReadChangesNothing)
{
    TBitmap bitmap;
    ReadBmp(Rgb24().Build(), bitmap);
    // Rgb24 has no core header, so this value differs from what its read left. Should the failing
    // read reset the facts before it refuses the file, the flag would turn false.
    bitmap.SetCoreHeader(true);
    // The copy shares its pixels with bitmap, which lets SharesPixelsWith tell untouched storage
    // from storage rebuilt with equal contents.
    const TBitmap before = bitmap;
    BmpBuilder bad = Rgb24();
    bad.biPlanes = 4;
    // The planes are wrong but the rest is valid, so the refusal comes from the header, after the
    // file was accepted as a BMP.
    EXPECT_THROW(ReadBmp(bad.Build(), bitmap), EInvalidGraphic);
    EXPECT_TRUE(bitmap.SharesPixelsWith(before)) << "the pixels were replaced";
    EXPECT_TRUE(bitmap.CoreHeader());
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(PictureText(bitmap), kRgb24Text);
}

TEST(ReadBmp, AnEmptyFileGivesAnEmptyRaster)
{
    TBitmap bitmap;
    ReadBmp(Rgb24().Build(), bitmap);
    // Set by hand so that the check at the end proves the flag was cleared; after the read above
    // it would be false anyway.
    bitmap.SetCoreHeader(true);
    ReadBmp({}, bitmap);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_FALSE(bitmap.CoreHeader());
}

// GoogleTest makes a new fixture object for each test, so each gets a folder object of its own and
// the file names cannot clash.
class ReadBmpFileTest : public ::testing::Test {
protected:
    TTempDir dir;
};

TEST_F(ReadBmpFileTest, ReadsARegularFileLikeItsBytes)
{
    const std::string path = dir / "picture.bmp";
    WriteWholeFile(path, Rgb24().Build());
    TBitmap bitmap;
    ReadBmpFile(path, bitmap);
    EXPECT_EQ(PictureText(bitmap), kRgb24Text);

    // The same path and the same bitmap are used again, so the empty result must come from the
    // second read and not from a fresh object.
    WriteWholeFile(path, {});
    ReadBmpFile(path, bitmap);
    EXPECT_TRUE(bitmap.Empty());
}

TEST_F(ReadBmpFileTest, WhatCannotBeOpenedFailsAndChangesNothing)
{
    const std::string locked = dir / "locked.bmp";
    WriteWholeFile(locked, Rgb24().Build());
    // The lock belongs to this open file and lasts until holder is closed. An flock lock also
    // conflicts with a separate open in the same process, so no second process is needed to play
    // the writer.
    const int holder = open(locked.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes a lock that cannot be had an error at once instead of a wait that would hang
    // the test.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string fifo = dir / "fifo.bmp";
    // Opening a pipe for reading normally waits until a writer comes. ReadBmpFile has to refuse it
    // without such a wait, or this test never ends.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case { std::string path; std::string message; };
    const Case cases[] = {
        {dir / "missing.bmp", "cannot be opened: No such file or directory"},
        {dir.Path().string(), "cannot be opened: it is a folder"},
        {fifo, "cannot be opened: not a regular file"},
        {"/dev/zero", "cannot be opened: not a regular file"},
        {locked, "cannot be opened: another program is writing it"},
        {dir / "missing/inside.bmp", "cannot be opened: No such file or directory"},
    };
    TBitmap bitmap;
    // Gives the bitmap a picture first, since an empty one could not show that a failed open left
    // the pixels alone.
    ReadBmp(Rgb24().Build(), bitmap);
    const TBitmap before = bitmap;
    for (const Case& c : cases) {
        try {
            ReadBmpFile(c.path, bitmap);
            ADD_FAILURE() << c.path << " was read; expected \"" << c.message << "\"";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.path;
        }
        EXPECT_TRUE(bitmap.SharesPixelsWith(before)) << c.path;
    }
    // Closing the descriptor drops the exclusive lock. It has to come before the shared lock is
    // asked for, which would otherwise be refused.
    close(holder);

    // Once the writer lets go, the file reads; a shared lock does not stop a reader.
    const int reader = open(locked.c_str(), O_RDONLY);
    // A shared lock is what another reader would hold, so ReadBmpFile must succeed while it is in
    // place.
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    EXPECT_NO_THROW(ReadBmpFile(locked, bitmap));
    close(reader);
}

TEST_F(ReadBmpFileTest, AFileThatMayNotBeReadFails)
{
    const std::string path = dir / "private.bmp";
    WriteWholeFile(path, Rgb24().Build());
    // Mode 0200 lets the owner write but not read, and gives nobody else access.
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    // Root may read a file whatever its mode, so the check means nothing under that user. The file
    // goes to kNobody, and the folder gets mode 0755 so that another user can pass through it to
    // the file.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    // The read runs without root's rights and hands its outcome back as a string. No value means
    // that those rights could not be given up.
    const std::optional<std::string> outcome = AsOrdinaryUser([&path]() -> std::string {
        TBitmap bitmap;
        try {
            ReadBmpFile(path, bitmap);
        } catch (const EFOpenError& e) {
            return e.Message();
        }
        // A successful read returns a word that cannot equal the expected message, so the
        // comparison at the end reports it.
        return "read";
    });
    // Must come before the outcome is dereferenced; GTEST_SKIP also returns from the test.
    if (!outcome)
        GTEST_SKIP() << "running as root, and root could not be given up";
    EXPECT_EQ(*outcome, "cannot be opened: Permission denied");
}

// What a file reads to: size and depth, and for a small picture its pixels
// at 24 bits, for a huge one its first stored bytes; or "fails: <message>".
std::string Outcome(const std::vector<std::uint8_t>& bytes)
{
    TBitmap bitmap;
    try {
        ReadBmp(bytes, bitmap);
    } catch (const Exception& e) {
        return "fails: " + e.Message();
    }
    // Written before the conversion, which changes the pixel format: afterwards each picture would
    // be reported as 24-bit.
    std::string text = std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height()) + ", " +
                       std::to_string(BitsPerPixel(bitmap.PixelFormat())) + "-bit";
    // The product is taken in 64 bits, which two int sides cannot overflow. A picture of exactly
    // 64 pixels still gets its full text.
    if (static_cast<std::uint64_t>(bitmap.Width()) * static_cast<std::uint64_t>(bitmap.Height()) > 64) {
        // Converting a huge picture would touch every page the file never filled.
        char stored[16];
        // These are the first bytes as stored, so they belong to the row the file gives first, not
        // always the top one. Even at 1 bit, more than 64 pixels take over 8 bytes, so four can be
        // read. The text needs 11 characters and a final zero, which fit in 16.
        std::snprintf(stored, sizeof stored, "%02x %02x %02x %02x", bitmap.Bits()[0], bitmap.Bits()[1],
                      bitmap.Bits()[2], bitmap.Bits()[3]);
        return text + ", stored from " + stored;
    }
    ConvertTo24Bit(bitmap);
    return text + ": " + PictureText(bitmap);
}

// Every file the fuzz campaign starts from is a named case here, so a seed
// that stops reaching its path shows.
TEST(ReadBmp, SeedsReadToTheirExpectedOutcome)
{
    struct Seed { const char* file; const char* outcome; };
    // The short 24-bit seed shows how to read these texts. Its bytes count up from 0, so the first
    // pixel, 00 01 02, is written 020100. Rows take 12 bytes and the last value present is 0x1d =
    // 29, so 30 of the 48 bytes exist: two whole rows and two pixels of the third. The gigapixel
    // seed asks for 2^15 x 2^15 = 2^30 pixels, four times the limit.
    const Seed seeds[] = {
        {"rgb24-bottom-up.bmp",
         "3 x 2, 24-bit: 0f0e0d 121110 151413 / 030201 060504 090807"},
        {"rgb24-top-down.bmp",
         "3 x 2, 24-bit: 030201 060504 090807 / 0f0e0d 121110 151413"},
        {"rgb24-short-data.bmp",
         "4 x 4, 24-bit: 000000 000000 000000 000000 / 1a1918 1d1c1b 000000 000000 / "
         "0e0d0c 11100f 141312 171615 / 020100 050403 080706 0b0a09"},
        {"core-pal8.bmp",
         "2 x 2, 8-bit: 0000ff 000000 / ff0000 00ff00"},
        {"pal1.bmp",
         "9 x 2, 1-bit: 000000 ff0000 000000 ff0000 ff0000 000000 ff0000 000000 000000 / "
         "ff0000 000000 ff0000 000000 000000 ff0000 000000 ff0000 ff0000"},
        {"pal2.bmp",
         "5 x 1, 2-bit: 000000 ff0000 00ff00 0000ff 00ff00"},
        {"pal4-clrused.bmp",
         "3 x 1, 4-bit: 00ff00 ff0000 000000"},
        {"pal8-gap.bmp",
         "2 x 1, 8-bit: 0000ff ff0000"},
        {"rle8.bmp",
         "4 x 3, 8-bit: 000000 0000ff 000000 000000 / 00ff00 0000ff 00ff00 000000 / ff0000 ff0000 ff0000 ff0000"},
        {"rle4.bmp",
         "6 x 2, 4-bit: ff0000 00ff00 0000ff ff0000 00ff00 0000ff / ff0000 00ff00 ff0000 00ff00 ff0000 000000"},
        {"rgb16-555.bmp",
         "3 x 1, 16-bit: ff0000 00ff00 000084"},
        {"rgb16-565-bitfields.bmp",
         "2 x 2, 16-bit: ff0000 0000ff / 000400 ffffff"},
        {"rgb32-v5-alpha.bmp",
         "2 x 1, 32-bit: 020100 060504"},
        {"rgb32-10bit.bmp",
         "1 x 1, 32-bit: ff0000"},
        {"os2-64.bmp",
         "2 x 1, 24-bit: 000000 000000"},
        {"gigapixel-1bit.bmp",
         "fails: bmp picture of 32768 x 32768 pixels is over the limit of 268435456 pixels"},
        {"crash-oom-gigapixel-claim.bmp",
         "fails: ends inside its colour table"},
        // RLE runs past their rows, clipped, and on past what setting each pixel once takes.
        {"crash-rle8-stream-extent.bmp",
         "4 x 3, 8-bit: 00ff00 ffffff 00ff00 00ff00 / ff0106 ffffff ff0106 00ff00 / 000000 000000 000000 000000"},
    };
    const std::filesystem::path folder = std::filesystem::path(TestDataDir()) / "fuzz-seeds";
    std::set<std::string> named;
    for (const Seed& seed : seeds) {
        named.insert(seed.file);
        const std::filesystem::path path = folder / seed.file;
        // Stops the test at a missing file, since reading it could not give a useful outcome.
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing";
        EXPECT_EQ(Outcome(ReadWholeFile(path)), seed.outcome) << seed.file;
    }
    // The check the other way round: a file added to the folder without a line in the table fails
    // here. This holds for any entry in the folder, so nothing but seeds can be kept there.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(named.contains(entry.path().filename().string()))
            << entry.path().filename() << " has no expected outcome here";
}

// The "good" files of BMP Suite, each against its reference picture.
TEST(ReadBmp, BmpSuiteGoodFilesMatchTheirReferences)
{
    const std::filesystem::path suite = std::filesystem::path(SharedDir()) / "bmpsuite-g";
    if (!std::filesystem::is_directory(suite)) {
        // A developer's checkout may lack it; a CI run must not pass without it.
        const char* const ci = std::getenv("CI");
        // Only the exact value true makes the missing folder a failure; with another value or
        // none, the test is skipped. Both FAIL and GTEST_SKIP return from the test.
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "BMP Suite folder not found at " << suite << ", and CI=true needs it";
        GTEST_SKIP() << "BMP Suite folder not found at " << suite;
    }
    const char* const names[] = {
        "pal1", "pal1bg", "pal1wb", "pal4", "pal4gs", "pal4rle", "pal8-0", "pal8", "pal8gs",
        "pal8nonsquare", "pal8os2", "pal8rle", "pal8topdown", "pal8v4", "pal8v5", "pal8w124", "pal8w125",
        "pal8w126", "rgb16-565", "rgb16-565pal", "rgb16", "rgb16bfdef", "rgb24", "rgb24pal", "rgb32",
        "rgb32bf", "rgb32bfdef",
    };
    for (const char* name : names) {
        const auto bmp = suite / (std::string(name) + ".bmp");
        const std::vector<std::uint8_t> ppm = ReadWholeFile(suite / (std::string(name) + ".ppm"));
        // P6 header: magic, width, height, maximum, one whitespace byte, then RGB rows from the top.
        std::istringstream header(std::string(ppm.begin(), ppm.begin() + std::min<std::size_t>(ppm.size(), 64)));
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        // Extraction passes over spaces and line ends alike, so the header may be laid out either
        // way. A comment line in it would not be understood.
        header >> magic >> width >> height >> maximum;
        ASSERT_EQ(magic, "P6") << name;
        // tellg stands just after the maximum, and one whitespace byte follows. With P6, 127 64
        // and 255 on lines of their own, tellg gives 13 and the samples begin at 14.
        const std::size_t dataAt = static_cast<std::size_t>(header.tellg()) + 1;
        // The exact length proves that the samples take one byte each and that dataAt is right,
        // and it keeps the indexing of the comparison below inside the file.
        ASSERT_EQ(ppm.size(), dataAt + 3u * width * height) << name;

        TBitmap bitmap;
        try {
            ReadBmpFile(bmp.string(), bitmap);
            ConvertTo24Bit(bitmap);
        } catch (const Exception& e) {
            ADD_FAILURE() << name << " failed: " << e.Message();
            // Goes on with the next picture, so one refused file does not hide the results of the
            // others.
            continue;
        }
        // Both sizes must match before the pixels are compared, because the loops run over the
        // size of the reference picture.
        ASSERT_EQ(bitmap.Width(), width) << name;
        ASSERT_EQ(bitmap.Height(), height) << name;
        int wrong = 0;
        // The loop ends after the first row with a wrong pixel, and the break below leaves that
        // row, so a bad picture gives one message and not thousands.
        for (int r = 0; r < height && wrong == 0; ++r) {
            const std::uint8_t* row = bitmap.ScanLine(r);
            for (int x = 0; x < width; ++x) {
                // Reference rows follow one another without padding, so the pixel number is r *
                // width + x. The cast makes the product a std::size_t and not an int.
                const std::uint8_t* want = ppm.data() + dataAt + 3u * (static_cast<std::size_t>(r) * width + x);
                // The bitmap holds blue, green, red and the reference red, green, blue, so the
                // outer two samples are compared crosswise.
                if (row[3 * x + 2] != want[0] || row[3 * x + 1] != want[1] || row[3 * x] != want[2]) {
                    ADD_FAILURE() << name << ": pixel (" << x << ", " << r << ") expected rgb " << int(want[0]) << ","
                                  << int(want[1]) << "," << int(want[2]) << " came " << int(row[3 * x + 2]) << ","
                                  << int(row[3 * x + 1]) << "," << int(row[3 * x]);
                    ++wrong;
                    break;
                }
            }
        }
    }
}

// How much pixel data the file held: uncompressed and bit-field data short of
// the rows, RLE data that end before the marker. The missing pixels stay 0.
TEST(ReadBmp, TellsHowMuchPixelDataTheFileHeld)
{
    // Takes the number of data bytes on its own, so a case can give too few or too many for its
    // size. The filler 0x7F is not 0, which keeps bytes from the file apart from those filled in.
    auto rgb24 = [](int width, int height, std::size_t bytes) {
        BmpBuilder b;
        b.biWidth = width;
        b.biHeight = height;
        b.pixels.assign(bytes, 0x7F);
        return b;
    };
    auto rle8 = [](std::vector<std::uint8_t> data) {
        BmpBuilder b = Palette8(4, 2, std::move(data));
        b.biCompression = 1;
        b.biSizeImage = static_cast<std::uint32_t>(b.pixels.size());
        return b;
    };
    // Three 16-bit pixels take 6 bytes, padded to 8, so two rows need 16. Ten bytes are one whole
    // row and one pixel of the next.
    BmpBuilder bitFields = rgb24(3, 2, 10);  // rows of 8 bytes
    bitFields.biBitCount = 16;
    bitFields.biCompression = 3;
    bitFields.masksAfterHeader = {0xF800, 0x07E0, 0x001F};
    // For uncompressed and bit-field data, held is capped at needed: 30 bytes given for 24 count
    // as 24. Run-length data have no size known in advance, so needed is 0 and held counts the
    // bytes present. There cutShort depends on how the data end: an end marker, or each row ended,
    // is whole even if pixels were left out, while stopping on an earlier row or inside a command
    // is not.
    struct Case { const char* name; BmpBuilder file; std::uint64_t held, needed; bool cutShort; };
    const Case cases[] = {
        {"24-bit, whole", rgb24(3, 2, 24), 24, 24, false},
        {"24-bit, more than needed", rgb24(3, 2, 30), 24, 24, false},
        {"24-bit, cut inside the second row", rgb24(3, 2, 17), 17, 24, true},
        {"24-bit, no pixel data at all", rgb24(3, 2, 0), 0, 24, true},
        {"bit fields, cut", bitFields, 10, 16, true},
        {"RLE8, end-of-picture marker", rle8({4, 1, 0, 0, 4, 2, 0, 1}), 8, 0, false},
        {"RLE8, an early end-of-picture marker is no damage", rle8({2, 1, 0, 1}), 4, 0, false},
        {"RLE8, every row ended, no marker", rle8({4, 1, 0, 0, 4, 2, 0, 0}), 8, 0, false},
        {"RLE8, data end on the first row", rle8({4, 1, 0, 0}), 4, 0, true},
        {"RLE8, absolute run longer than the data", rle8({0, 6, 1, 2}), 4, 0, true},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        TPixelDataExtent extent;
        // A number that no case expects, so an extent the reader failed to fill in would show.
        extent.held = 99;
        ASSERT_NO_THROW(ReadBmp(c.file.Build(), bitmap, &extent)) << c.name;
        EXPECT_EQ(extent.held, c.held) << c.name;
        EXPECT_EQ(extent.needed, c.needed) << c.name;
        EXPECT_EQ(extent.cutShort, c.cutShort) << c.name;
    }

    // The cut picture reads as before: what is missing is 0.
    TBitmap cut;
    // Three 24-bit pixels take 9 bytes, padded to 12. Of the 17 bytes, 12 make the bottom row and
    // 5 are left for the top row, which fill its samples 0 to 4.
    ReadBmp(rgb24(3, 2, 17).Build(), cut);
    EXPECT_EQ(cut.ScanLine(1)[8], 0x7F) << "the bottom row comes first, whole";
    EXPECT_EQ(cut.ScanLine(0)[4], 0x7F) << "then 5 bytes of the top row";
    EXPECT_EQ(cut.ScanLine(0)[5], 0x00);

    TBitmap empty;
    TPixelDataExtent none;
    // The report is asked for here as well, since an empty file holds no pixel bytes and could be
    // mistaken for one cut short.
    ReadBmp({}, empty, &none);
    EXPECT_TRUE(empty.Empty());
    EXPECT_FALSE(none.cutShort) << "an empty file is no picture, not a cut one";
}

}  // namespace
