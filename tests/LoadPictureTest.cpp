/*
 * Clicks the form's Load command, answers its real file dialog and checks what this leaves in the
 * source raster, the view and the map. The tests write files into the fixture's temporary folder,
 * run Load and compare the rasters as text. Load returns what went wrong in the dialog script, and
 * that is empty for an unreadable picture too, so it takes the rasters to tell a completed load
 * from a failed one. Analyse puts counts into the map where a test has to see that a later load
 * leaves them alone.
 */
#include "JpegTestSupport.h"
#include "MainformTestSupport.h"
#include "PngBuilder.h"

#include "picture/PreviewAsLoaded.h"

#include <QImage>

#include <filesystem>

namespace {

// Two pictures that share no pixel value, so a leftover of one shows.
const std::vector<std::vector<std::uint32_t>> kFirst = {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x010203}};
// Two wide and three high against the first's three by two, so the size of the view tells the
// pictures apart as well.
const std::vector<std::vector<std::uint32_t>> kSecond = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}, {0x123456, 0x654321}};
// The form PictureText gives: red, green, blue in lower-case hex, a space between pixels and a
// slash between rows, top row first.
constexpr const char* kFirstText = "102030 405060 708090 / a0b0c0 d0e0f0 010203";
constexpr const char* kSecondText = "ff0000 00ff00 / 0000ff ffffff / 123456 654321";

using LoadPictureTest = PictureCommand;

TEST_F(LoadPictureTest, ShowsThePictureAt24BitsAndMakesTheMapReady)
{
    const std::string path = dir / "first.bmp";
    WriteWholeFile(path, Bmp24(kFirst).Build());

    ASSERT_EQ(Load(path), "");

    EXPECT_EQ(Source().PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(PictureText(Source()), kFirstText);
    EXPECT_EQ(PictureText(View()), kFirstText) << "the view shows the loaded picture";
    // Equal text would also pass for a copy, so the sharing needs a check of its own.
    EXPECT_TRUE(View().SharesPixelsWith(Source())) << "the view holds a second copy of the pixels";
    EXPECT_EQ(ImageSize(), QSize(3, 2));

    // The map's first completed load makes it white, 24-bit, 256 x 256.
    ASSERT_EQ(Map().PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(Map().Width(), 256);
    ASSERT_EQ(Map().Height(), 256);
    // Padding is left out, so this holds 256 * 256 * 3 = 196608 bytes. The size checks above must
    // stop the test first: for an empty map the comparison below would be 0 with 0 and pass.
    const std::vector<std::uint8_t> bytes = PixelBytes(Map());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), static_cast<std::ptrdiff_t>(bytes.size()))
        << "every byte of a new map is 255";
}

TEST_F(LoadPictureTest, ReadsEveryAcceptedKindAsTheSamePicture)
{
    struct Case {
        const char* name;
        BmpBuilder file;
        const char* picture;
    };
    BmpBuilder palette;  // 8-bit, two colours, rows of 4 bytes
    palette.biWidth = 2;
    palette.biHeight = 2;
    palette.biBitCount = 8;
    palette.biClrUsed = 2;
    palette.colourTable = {{0x30, 0x20, 0x10, 0}, {0x60, 0x50, 0x40, 0}};
    // The first four bytes are the bottom row, colours 1 and 0, so 405060 102030; the next four
    // are the top row, 102030 405060. The table entries are blue first, so 30 20 10 reads as
    // 102030.
    palette.pixels = {1, 0, 0, 0, 0, 1, 0, 0};  // bottom row first
    BmpBuilder truncated = Bmp24(kSecond);
    // A row of two pixels is 6 bytes padded to 8, and the file is bottom-up, so what stays is
    // 123456 654321. The header still announces 24 bytes; the load is accepted and the two rows
    // above come out black.
    truncated.pixels.resize(8);  // only the bottom row is there

    const Case cases[] = {
        {"bottom-up.bmp", Bmp24(kSecond), kSecondText},
        {"top-down.bmp", Bmp24(kSecond, true), kSecondText},
        {"palette.bmp", palette, "102030 405060 / 405060 102030"},
        {"one-pixel.bmp", Bmp24({{0xABCDEF}}), "abcdef"},
        {"by-content.ico", Bmp24(kSecond), kSecondText},
        {"no-extension", Bmp24(kSecond), kSecondText},
        {"truncated.bmp", truncated, "000000 000000 / 000000 000000 / 123456 654321"},
    };
    // The cases share one form, so each load after the first also has to replace the picture
    // before it.
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        WriteWholeFile(path, c.file.Build());
        ASSERT_EQ(Load(path), "") << c.name;
        EXPECT_EQ(Source().PixelFormat(), TPixelFormat::pf24bit) << c.name;
        EXPECT_EQ(PictureText(Source()), c.picture) << c.name;
        EXPECT_EQ(PictureText(View()), c.picture) << c.name << ": the view";
        EXPECT_EQ(ImageSize(), QSize(Source().Width(), Source().Height())) << c.name;
    }
}

TEST_F(LoadPictureTest, ShowsTheLoadedPictureOnScreen)
{
    const std::string path = dir / "second.bmp";
    WriteWholeFile(path, Bmp24(kSecond, true).Build());
    ASSERT_EQ(Load(path), "");

    // Grabs what the widget paints, so this covers the drawing and not just the bitmap the view
    // holds. QImage::pixel puts alpha in the top byte, which the mask below drops.
    const QImage shown = Form().Image->grab().toImage();
    const std::uint32_t expected[3][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}, {0x123456, 0x654321}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFF, expected[y][x]) << "pixel " << x << "," << y << " on screen";
}

// Each of these must leave everything as the earlier load and analysis left it.
TEST_F(LoadPictureTest, FailedOrCancelledLoadChangesNothing)
{
    const std::string good = dir / "first.bmp";
    WriteWholeFile(good, Bmp24(kFirst).Build());
    ASSERT_EQ(Load(good), "");
    Analyse();
    ASSERT_EQ(Load(good), "");  // the picture shown again, the map keeping its counts
    // Taken after an analysis, so it holds counts and not the white of a new map. A load that
    // prepared the map afresh would differ from it.
    const std::vector<std::uint8_t> map = PixelBytes(Map());

    // One byte less than the 14-byte header a BMP file starts with, though the signature is right.
    WriteWholeFile(dir / "short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteWholeFile(dir / "one-byte.bmp", {'B'});
    // Sixteen bytes, enough for the file header, so here the signature is wrong and not the
    // length.
    WriteWholeFile(dir / "not-a-bmp.bmp", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    BmpBuilder twoPlanes = Bmp24(kSecond);
    twoPlanes.biPlanes = 2;
    WriteWholeFile(dir / "two-planes.bmp", twoPlanes.Build());
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // QImage writes icons through a Qt plugin; without it save returns false, and the icon case
    // would test a missing file instead.
    ASSERT_TRUE(icon.save(QString::fromStdString(dir / "icon.ico"), "ico"));
    std::filesystem::create_directory(dir / "folder.bmp");
    // Pictures the command line and drops open; the dialog's load reads BMP only.
    PngPicture png;
    png.width = 2;
    png.height = 1;
    png.samples = {255, 0, 0, 0, 0, 255};
    WriteWholeFile(dir / "picture.png", BuildPng(png));
    JpegRecipe photo;
    photo.width = 16, photo.height = 8;
    WriteWholeFile(dir / "photo.jpg", MakeJpeg(photo));

    struct Case {
        const char* what;
        // Held as a function so that each attempt runs inside the loop, right before its own
        // checks.
        std::function<std::string()> attempt;
    };
    const Case cases[] = {
        {"cancel", [&] { return CancelLoad(); }},
        {"a missing file", [&] { return Load(dir / "missing.bmp"); }},
        {"13 bytes starting \"BM\"", [&] { return Load(dir / "short.bmp"); }},
        {"1 byte", [&] { return Load(dir / "one-byte.bmp"); }},
        {"another format", [&] { return Load(dir / "not-a-bmp.bmp"); }},
        {"planes other than 1", [&] { return Load(dir / "two-planes.bmp"); }},
        {"an icon through entry 3", [&] { return Load(dir / "icon.ico", 3); }},
        {"a PNG", [&] { return Load(dir / "picture.png"); }},
        {"a JPEG", [&] { return Load(dir / "photo.jpg"); }},
    };
    // Nothing is reset between the cases. If one of them changes the state, the later ones can
    // fail with it, so the first name reported is the one to look at.
    for (const Case& c : cases) {
        // A script problem also catches an error box: the load shows nothing.
        EXPECT_EQ(c.attempt(), "") << c.what;
        EXPECT_EQ(PictureText(Source()), kFirstText) << c.what << ": the loaded picture";
        EXPECT_EQ(PictureText(View()), kFirstText) << c.what << ": the view";
        EXPECT_TRUE(View().SharesPixelsWith(Source())) << c.what;
        EXPECT_EQ(ImageSize(), QSize(3, 2)) << c.what;
        EXPECT_TRUE(PixelBytes(Map()) == map) << c.what << ": the map lost its counts";
    }
}

TEST_F(LoadPictureTest, FailedFirstLoadLeavesBothRastersEmpty)
{
    WriteWholeFile(dir / "short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(Load(dir / "short.bmp"), "");
    EXPECT_TRUE(Source().Empty());
    // The conversion to 24 bits follows a successful read. An empty file, by contrast, counts as a
    // completed load and does give pf24bit and a 256 x 256 map.
    EXPECT_EQ(Source().PixelFormat(), TPixelFormat::pfDevice) << "the source was converted though the read failed";
    EXPECT_EQ(Map().Width(), 0) << "the map was sized though the load failed";
    EXPECT_EQ(Map().Height(), 0);
    EXPECT_EQ(ImageSize(), QSize(105, 105));
}

// Load has never limited a row's width, as the other formats' reader does,
// and the preview shows what Load gives.
TEST_F(LoadPictureTest, RowsWiderThanOtherFormatsTakeLoadAndPreview)
{
    constexpr int kWidth = (1 << 20) + 1;
    BmpBuilder wide;
    wide.biWidth = kWidth;
    wide.biHeight = 1;
    wide.biBitCount = 1;
    wide.colourTable = {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}};
    // One bit per pixel, rows padded to 4 bytes: (1048577 + 31) / 32 * 4 = 131076 bytes.
    wide.pixels.assign((kWidth + 31) / 32 * 4, 0x80);  // the first of every 8 pixels is colour 1
    const std::string path = dir / "wide.bmp";
    WriteWholeFile(path, wide.Build());

    ASSERT_EQ(Load(path), "");
    ASSERT_EQ(Source().Width(), kWidth);
    EXPECT_EQ(Source().PixelFormat(), TPixelFormat::pf24bit);
    const std::uint8_t* row = Source().ScanLine(0);
    // Pixel 0 is colour 1, stored as 40 50 60 with blue first, which packs to 605040. Pixel 1 is
    // colour 0 and gives 302010.
    EXPECT_EQ(PackBgr(row[0], row[1], row[2]), 0x605040u);
    EXPECT_EQ(PackBgr(row[3], row[4], row[5]), 0x302010u);

    const TPreviewPicture preview = ReadPreviewAsLoaded(path);
    EXPECT_EQ(preview.width, kWidth);
    EXPECT_EQ(preview.height, 1);
    // The preview reports the full width of 1048577 but holds a reduced image of 1024 pixels in
    // one row.
    EXPECT_EQ(preview.imageWidth, 1024);
    EXPECT_EQ(preview.pixels.size(), 1024u);
}

TEST_F(LoadPictureTest, EmptyFileLoadsAsAnEmptyPictureAndTheViewKeepsItsSize)
{
    struct Case {
        const char* what;
        bool loadFirst;
        QSize size;
    };
    const Case cases[] = {{"as the first load", false, QSize(105, 105)}, {"after a picture", true, QSize(3, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a new form. The old one must be closed first, because FormClose releases
        // its rasters and SetUp then replaces the form. The temporary folder stays the same.
        PictureCommand::TearDown();
        PictureCommand::SetUp();
        if (c.loadFirst) {
            WriteWholeFile(dir / "first.bmp", Bmp24(kFirst).Build());
            ASSERT_EQ(Load(dir / "first.bmp"), "");
        }
        WriteWholeFile(dir / "empty.bmp", {});
        ASSERT_EQ(Load(dir / "empty.bmp"), "");

        EXPECT_TRUE(Source().Empty());
        EXPECT_EQ(Source().PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_TRUE(View().Empty()) << "the view still shows the earlier picture";
        // An empty picture does not resize the view: it keeps 105 x 105 from the start, or 3 x 2
        // from the picture before.
        EXPECT_EQ(ImageSize(), c.size);
        EXPECT_EQ(Map().Width(), 256);
        EXPECT_EQ(Map().Height(), 256);

        // An analysis of nothing gives a black map.
        Analyse();
        const std::vector<std::uint8_t> bytes = PixelBytes(Map());
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    }
}

TEST_F(LoadPictureTest, LoadAfterAnalysisShowsTheNewPictureAndTheMapKeepsItsCounts)
{
    WriteWholeFile(dir / "first.bmp", Bmp24(kFirst).Build());
    WriteWholeFile(dir / "second.bmp", Bmp24(kSecond).Build());
    ASSERT_EQ(Load(dir / "first.bmp"), "");
    Analyse();
    // The view now shows the map instead of the picture, which the next load has to undo.
    ASSERT_EQ(ImageSize(), QSize(256, 256));
    const std::vector<std::uint8_t> counted = PixelBytes(Map());
    // Pixel 0x102030 counts at column 0x30 (blue), row 0x20 (green), in red.
    ASSERT_EQ(Map().ScanLine(0x20)[3 * 0x30 + 2], 1);

    ASSERT_EQ(Load(dir / "second.bmp"), "");
    EXPECT_EQ(PictureText(View()), kSecondText);
    EXPECT_EQ(ImageSize(), QSize(2, 3));
    EXPECT_TRUE(PixelBytes(Map()) == counted) << "a load touched the map's counts";

    // The same file again gives the same result.
    ASSERT_EQ(Load(dir / "second.bmp"), "");
    EXPECT_EQ(PictureText(Source()), kSecondText);
    EXPECT_EQ(PictureText(View()), kSecondText);
}

TEST_F(LoadPictureTest, DialogRemembersTheLastConfirmedFileAndEntry)
{
    WriteWholeFile(dir / "first.bmp", Bmp24(kFirst).Build());
    ASSERT_EQ(Load(dir / "first.bmp", 2), "");
    EXPECT_EQ(Form().OpenPictureDialog->FileName(), dir / "first.bmp");
    EXPECT_EQ(Form().OpenPictureDialog->FilterIndex(), 2);

    // The next use starts there; a cancelled one forgets what was changed in it.
    const TShownDialog shown = OpenChangeAndCancel(*Form().LoadButton, 4);
    ASSERT_EQ(shown.problems, "");
    EXPECT_EQ(shown.name, dir / "first.bmp") << "expected the full path last picked";
    EXPECT_EQ(shown.folder, dir.Path().string()) << "expected the folder of the file last picked";
    EXPECT_EQ(shown.entry, "ビットマップ (*.bmp)");
    EXPECT_EQ(Form().OpenPictureDialog->FileName(), dir / "first.bmp");
    // Still 2, though the cancelled dialog had been switched to entry 4.
    EXPECT_EQ(Form().OpenPictureDialog->FilterIndex(), 2);

    // Confirming the path as shown picks that file again.
    WriteWholeFile(dir / "first.bmp", Bmp24(kSecond).Build());
    // The file now holds the second picture under the old name, so finding that picture in the
    // source proves the file was read again.
    TModalScript again;
    again.Then<QFileDialog>(ConfirmAsShown);
    ASSERT_EQ(again.Run([&] { Form().LoadButton->click(); }), "");
    EXPECT_EQ(PictureText(Source()), kSecondText);
    EXPECT_EQ(Form().OpenPictureDialog->FileName(), dir / "first.bmp");
}

}  // namespace
