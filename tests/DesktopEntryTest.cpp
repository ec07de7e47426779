// The desktop's ways into the window: a file named on the command line, a
// file dropped from a file manager, in every format the one reader takes, the
// keys Ctrl+O, Ctrl+S and Ctrl+Q, and the view's tooltip.

#include "BmpKinds.h"
#include "JpegTestSupport.h"
#include "MainformTestSupport.h"
#include "PngBuilder.h"
#include "app/OpenAtStart.h"
#include "bmp/ReadBmp.h"
#include "picture/LoadPicture.h"
#include "ui/ErrorDisplay.h"

#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>

#include <sstream>

namespace {

// 3 x 2 pixels, top row first, as 0xRRGGBB.
const std::vector<std::vector<std::uint32_t>> kPicture = {
    {0x0A141E, 0x0A1428, 0x326496},
    {0xFF0000, 0x0A141E, 0x000000},
};

// The picture in a file, as the tests print rasters.
std::string PictureTextOf(const std::string& path)
{
    PictureInfo info;
    return PictureText(ReadBmpAs24Bit(FileSource(path), kLoadBudget, info));
}

// Each test starts with an empty window, a known 3 x 2 BMP on disk, and pictureText, which is the
// text the BMP reader itself gives for that file. A test loads the file by one of the ways in and
// compares what the window holds with that text.
class DesktopEntryTest : public PictureCommand {
protected:
    void SetUp() override
    {
        PictureCommand::SetUp();
        picture = dir / "picture.bmp";
        WriteWholeFile(picture, Bmp24(kPicture).Build());
        pictureText = PictureTextOf(picture);
    }

    // Drops data on the middle of the view, as a file manager would; says
    // whether the window took the drop.
    bool Drop(const QList<QUrl>& urls)
    {
        // The events only point at this object and do not own it. sendEvent returns once the event
        // is handled, so the local outlives both of them.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = Form().ScrollBox1->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &enter);
        // A real drag that is refused on entry never becomes a drop, but sendEvent would deliver
        // one regardless. Stopping here keeps the helper to what a file manager can cause.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &drop);
        return drop.isAccepted();
    }

    // The tooltip over a point of the view, as the window system asks for it.
    std::string TooltipAt(int x, int y)
    {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(x, y), Form().Image->mapToGlobal(QPoint(x, y)));
        QApplication::sendEvent(Form().Image, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    }

    // Presses keys on the active main window.
    void Press(Qt::Key key)
    {
        // Qt matches shortcuts only in the active window, and the window system answers the
        // request some time later, hence the wait. The assertion returns from this helper only:
        // after a failure the calling test goes on without the key.
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), key, Qt::ControlModifier);
    }

    // The reason the command line gives for a file that fails to load.
    std::string ReasonOf(const std::string& path)
    {
        std::ostringstream errors;
        // The box is shown only after OpenAtStart has returned. It is waited for here, because a
        // box left pending would turn up in the caller's own watcher and spoil its count.
        ErrorBoxWatcher watcher;
        OpenAtStart(Form(), path, errors);
        // The box it shows later is answered here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher.Boxes().empty(); }, 5000)) << "no error box";
        const std::string prefix = "chromaxis: " + path + ": ";
        const std::string line = errors.str();
        // A line no longer than the prefix, an empty one included, gives "". Past that check the
        // length, less one for the line end, cannot drop below zero.
        return line.size() > prefix.size() ? line.substr(prefix.size(), line.size() - prefix.size() - 1) : "";
    }

    // Loads a file by one of the two ways: "argument" or "drop".
    void LoadBy(const std::string& way, const std::string& path)
    {
        // The argument must leave the error stream empty, which rules out a failed load. A drop is
        // only known to have been taken, and a file that then fails to load is taken too, so
        // callers check the pixels themselves.
        if (way == "argument") {
            std::ostringstream errors;
            OpenAtStart(Form(), path, errors);
            EXPECT_EQ(errors.str(), "") << path;
        } else {
            EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(path))})) << path;
        }
    }

    std::string picture;
    std::string pictureText;
};

TEST_F(DesktopEntryTest, FileArgumentLoadsAsAConfirmedLoad)
{
    std::ostringstream errors;
    ErrorBoxWatcher watcher;
    OpenAtStart(Form(), picture, errors);

    EXPECT_EQ(errors.str(), "");
    EXPECT_TRUE(watcher.Boxes().empty());
    EXPECT_EQ(PictureText(Source()), pictureText);
    EXPECT_EQ(PictureText(View()), pictureText) << "the view shows the picture";
    EXPECT_EQ(ImageSize(), QSize(3, 2));
    EXPECT_EQ(Map().Width(), 256);
    EXPECT_EQ(Map().Height(), 256);
    EXPECT_EQ(Map().PixelFormat(), TPixelFormat::pf24bit);
}

// A PNG whose image data end before the picture does.
std::vector<std::uint8_t> DamagedPng()
{
    // A whole PNG has at least 57 bytes in its signature, header, data and end chunks, so half of
    // it still holds the 8-byte signature and the content is still taken for PNG.
    PngPicture png;
    png.width = 8;
    png.height = 8;
    png.samples.assign(8 * 8 * 3, 77);
    std::vector<std::uint8_t> file = BuildPng(png);
    file.resize(file.size() / 2);
    return file;
}

// Four ways to fail: no such file, a BMP shorter than its header, content of no known format, and
// a PNG cut in half. All go through the same window in turn.
TEST_F(DesktopEntryTest, FileArgumentThatFailsLeavesTheWindowEmptyAndSaysWhyOnALineAndInTheErrorBox)
{
    // 13 bytes: the signature is right, but the 14-byte BMP file header is one byte short.
    WriteWholeFile(dir / "short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteWholeFile(dir / "text.bmp", {'h', 'e', 'l', 'l', 'o'});
    WriteWholeFile(dir / "damaged.png", DamagedPng());
    for (const char* name : {"missing.bmp", "short.bmp", "text.bmp", "damaged.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        std::ostringstream errors;
        ErrorBoxWatcher watcher;
        OpenAtStart(Form(), path, errors);

        const std::string line = errors.str();
        const std::string prefix = "chromaxis: " + path + ": ";
        // rfind from position 0 can match only at the start, so this asks whether the line begins
        // with the prefix. It stops the test on failure because the reason is cut out by the
        // prefix's length below.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << "got: " << line;
        EXPECT_GT(line.size(), prefix.size() + 1) << "no reason given: " << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "expected one line, got: " << line;
        const std::string reason = line.substr(prefix.size(), line.size() - prefix.size() - 1);

        // The box comes once the message loop runs, over the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Boxes().empty(); }, 5000)) << "no error box";
        QTest::qWait(50);  // long enough for a second box to have shown up
        ASSERT_EQ(watcher.Boxes().size(), 1u) << Describe(watcher.Boxes());
        EXPECT_EQ(watcher.Boxes()[0].caption, "Chromaxis");
        // The box text passes through ErrorBoxText, which may add a full stop that the line on the
        // stream does not have.
        EXPECT_EQ(watcher.Boxes()[0].text, ErrorBoxText(path + ": " + reason)) << "the box says what the line says";
        EXPECT_EQ(watcher.Boxes()[0].icon, QMessageBox::Critical);

        EXPECT_TRUE(Source().Empty());
        EXPECT_TRUE(View().Empty()) << "the window stays empty";
        EXPECT_TRUE(Map().Empty()) << "the map is made ready only by a load that completes";
        EXPECT_EQ(ImageSize(), QSize(105, 105));
    }
    EXPECT_NE(ReasonOf(dir / "damaged.png").find("damaged"), std::string::npos) << "the reader's own words";
}

// The same raster, file facts included, for a failure message.
void ExpectSameRaster(const TBitmap& got, const TBitmap& expected)
{
    // Nothing here stops the test, so one run lists every property that differs. The pixels are
    // compared as a plain truth value, which keeps a mismatch from printing two whole rasters of
    // bytes.
    EXPECT_EQ(got.Width(), expected.Width());
    EXPECT_EQ(got.Height(), expected.Height());
    EXPECT_EQ(got.PixelFormat(), expected.PixelFormat());
    EXPECT_EQ(got.RowOrder(), expected.RowOrder());
    EXPECT_EQ(got.CoreHeader(), expected.CoreHeader());
    EXPECT_EQ(got.XPelsPerMeter(), expected.XPelsPerMeter());
    EXPECT_EQ(got.YPelsPerMeter(), expected.YPelsPerMeter());
    EXPECT_EQ(got.ClrImportant(), expected.ClrImportant());
    EXPECT_TRUE(PixelBytes(got) == PixelBytes(expected)) << "the pixels differ";
}

TEST_F(DesktopEntryTest, EveryBmpKindLoadsByArgumentAndDropExactlyAsTheLoadCommandReadsIt)
{
    const std::string path = dir / "kind.bmp";
    for (const BmpKind& kind : EveryBmpKind()) {
        WriteWholeFile(path, kind.file);
        PictureInfo info;
        // The expected raster comes from the BMP reader on the same file, so the test holds the
        // window to that reader and does not judge the reader's own pixels.
        const TBitmap expected = ReadBmpAs24Bit(FileSource(path), kLoadBudget, info);
        for (const std::string way : {"argument", "drop"}) {
            SCOPED_TRACE(kind.name + " by " + way);
            LoadBy(way, path);
            ExpectSameRaster(Source(), expected);
            ExpectSameRaster(View(), expected);
        }
    }
}

// Pixels given as 0xRRGGBB, row by row from the top, as the raster's bytes.
std::vector<std::uint8_t> BgrBytes(const std::vector<std::uint32_t>& rgb)
{
    // Blue is the low byte, so 0x0A141E becomes 30, 20, 10. No padding goes between the rows: 3 x
    // 2 pixels make 18 bytes.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : rgb)
        bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
    return bytes;
}

TEST_F(DesktopEntryTest, PngAndJpegLoadByArgumentAndDropAsAConfirmedLoadWould)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        int width, height;
        std::vector<std::uint8_t> pixels;  // Blue, Green, Red, row by row from the top
    };
    PngPicture rgb;
    rgb.width = 3, rgb.height = 2;
    rgb.samples = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    PngPicture palette;
    // Five indices of two bits take ten bits, so the row ends in a partly used second byte. Index
    // 1 occurs twice, and its entry 200, 100, 50 is the 0xC86432 seen twice in the expected
    // pixels.
    palette.width = 5, palette.height = 1, palette.colourType = 3, palette.depth = 2;
    palette.samples = {0, 1, 2, 3, 1};
    palette.palette = {{{1, 2, 3}}, {{200, 100, 50}}, {{0, 255, 7}}, {{9, 9, 9}}};
    PngPicture grey;
    // Interlaced, a 2 x 2 picture is spread over three of PNG's seven passes: the first pixel, its
    // right neighbour, and the second row.
    grey.width = 2, grey.height = 2, grey.colourType = 0, grey.interlaced = true;
    grey.samples = {0, 64, 128, 255};
    JpegRecipe photo;
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // picture.
    photo.width = 19, photo.height = 13;
    const std::vector<std::uint8_t> jpeg = MakeJpeg(photo);
    int components = 0;
    // JPEG is lossy, so the expected pixels cannot simply be written down; PlainDecode gives them
    // from the same bytes.
    const std::vector<std::uint8_t> decoded = PlainDecode(jpeg, components);
    // The swap below takes three bytes at a time and would mix up pixels, or run past the end,
    // with another number of components.
    ASSERT_EQ(components, 3);
    std::vector<std::uint8_t> jpegBgr(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); i += 3)
        jpegBgr[i] = decoded[i + 2], jpegBgr[i + 1] = decoded[i + 1], jpegBgr[i + 2] = decoded[i];

    const Case cases[] = {
        {"RGB PNG", BuildPng(rgb), 3, 2, BgrBytes({0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E, 0x28323C, 0x46505A})},
        {"2-bit palette PNG", BuildPng(palette), 5, 1, BgrBytes({0x010203, 0xC86432, 0x00FF07, 0x090909, 0xC86432})},
        {"interlaced grey PNG", BuildPng(grey), 2, 2, BgrBytes({0x000000, 0x404040, 0x808080, 0xFFFFFF})},
        {"JPEG", jpeg, photo.width, photo.height, jpegBgr},
    };
    for (const Case& c : cases) {
        // Named .bmp on purpose: the content decides, not the name.
        const std::string path = dir / (std::string(c.name) + ".bmp");
        WriteWholeFile(path, c.file);
        for (const std::string way : {"argument", "drop"}) {
            SCOPED_TRACE(std::string(c.name) + " by " + way);
            LoadBy("argument", picture);  // something else first, so a load that did nothing shows
            LoadBy(way, path);
            ASSERT_EQ(Source().PixelFormat(), TPixelFormat::pf24bit);
            ASSERT_EQ(Source().Width(), c.width);
            ASSERT_EQ(Source().Height(), c.height);
            EXPECT_TRUE(PixelBytes(Source()) == c.pixels) << "the picture's pixels";
            EXPECT_TRUE(View().SharesPixelsWith(Source())) << "the view shows the picture";
            EXPECT_EQ(ImageSize(), QSize(c.width, c.height));
            EXPECT_EQ(Map().Width(), 256);
            EXPECT_EQ(Map().Height(), 256);
            EXPECT_EQ(Map().PixelFormat(), TPixelFormat::pf24bit);
        }
    }
}

TEST_F(DesktopEntryTest, DropLoadsTheFirstFileOnly)
{
    WriteWholeFile(dir / "other.bmp", Bmp24({{0x000000}}).Build());
    // The second file is a single black pixel, so loading it in place of the first would change
    // the text checked below.
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(picture)),
                      QUrl::fromLocalFile(QString::fromStdString(dir / "other.bmp"))}));
    EXPECT_EQ(PictureText(Source()), pictureText);
    EXPECT_EQ(PictureText(View()), pictureText);
    EXPECT_EQ(Map().Width(), 256);
}

TEST_F(DesktopEntryTest, DropOfAFileThatFailsChangesNothingAndSaysWhyInTheErrorBox)
{
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(picture))}));
    WriteWholeFile(dir / "damaged.png", DamagedPng());
    for (const char* name : {"missing.bmp", "damaged.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        // The argument gives the reason that the drop's box must repeat. This failed load has to
        // leave the picture alone as well, since the checks that follow see the effect of both.
        const std::string reason = ReasonOf(path);
        ErrorBoxWatcher watcher;
        // The drop is accepted although the load fails. Accepting answers whether the data name a
        // local file; the failure itself is told in the box.
        ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(path))}));
        QTest::qWait(50);
        ASSERT_EQ(watcher.Boxes().size(), 1u) << Describe(watcher.Boxes());
        EXPECT_EQ(watcher.Boxes()[0].caption, "Chromaxis");
        EXPECT_EQ(watcher.Boxes()[0].text, ErrorBoxText(path + ": " + reason));
        EXPECT_EQ(PictureText(View()), pictureText) << "the earlier picture stays shown";
        EXPECT_EQ(PictureText(Source()), pictureText);
    }
}

TEST_F(DesktopEntryTest, RefusesDropsThatAreNotALocalFile)
{
    // The last case shows that the first url decides alone: a local file behind a web address is
    // not looked for.
    const std::vector<std::pair<const char*, QList<QUrl>>> cases = {
        {"no urls", {}},
        {"a web address", {QUrl(QStringLiteral("https://example.org/picture.bmp"))}},
        {"a folder", {QUrl::fromLocalFile(QString::fromStdString(dir.Path().string()))}},
        {"a web address first", {QUrl(QStringLiteral("https://example.org/a.bmp")), QUrl::fromLocalFile(QString::fromStdString(picture))}},
    };
    for (const auto& [label, urls] : cases) {
        EXPECT_FALSE(Drop(urls)) << label;
        EXPECT_TRUE(Source().Empty()) << label;
    }
}

TEST_F(DesktopEntryTest, CtrlORunsLoad)
{
    // The answer to the dialog is queued before the key goes down, because a modal dialog keeps
    // Press from returning until it is closed.
    TModalScript script;
    script.Then<QFileDialog>([&](QFileDialog& dialog) { TypeAndConfirm(dialog, QString::fromStdString(picture)); });
    ASSERT_EQ(script.Run([&] { Press(Qt::Key_O); }), "");
    EXPECT_EQ(PictureText(View()), pictureText);
}

TEST_F(DesktopEntryTest, CtrlSRunsSave)
{
    OpenAtStart(Form(), picture, std::cerr);
    const std::string saved = dir / "saved.bmp";
    TModalScript script;
    script.Then<QFileDialog>([&](QFileDialog& dialog) { TypeAndConfirm(dialog, QString::fromStdString(saved)); });
    ASSERT_EQ(script.Run([&] { Press(Qt::Key_S); }), "");
    EXPECT_EQ(PictureTextOf(saved), pictureText) << "the saved file holds the picture in view";
}

TEST_F(DesktopEntryTest, CtrlQClosesTheWindowAsItsCloseBoxDoes)
{
    Press(Qt::Key_Q);
    // The pointers themselves are asked for, since there is no raster left to read. The form
    // object outlives its closing, which is why Form() can still be used.
    EXPECT_EQ(TForm1Access::Source(Form()), nullptr) << "FormClose ran and deleted the rasters";
    EXPECT_EQ(TForm1Access::Map(Form()), nullptr);
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(DesktopEntryTest, TooltipOverAPictureGivesThePixel)
{
    EXPECT_EQ(TooltipAt(0, 0), "") << "nothing loaded";
    OpenAtStart(Form(), picture, std::cerr);
    EXPECT_EQ(TooltipAt(0, 0), "0, 0: 10 20 30");
    EXPECT_EQ(TooltipAt(2, 0), "2, 0: 50 100 150");
    EXPECT_EQ(TooltipAt(0, 1), "0, 1: 255 0 0");
    // The first column and row past a 3 x 2 picture. HintAt is asked directly, so an earlier tip
    // still on screen cannot matter.
    EXPECT_EQ(Form().Image->HintAt(3, 0), "") << "right of the picture";
    EXPECT_EQ(Form().Image->HintAt(0, 2), "") << "below the picture";
}

TEST_F(DesktopEntryTest, TooltipOverAMapGivesTheAxesAndTheCount)
{
    // 298 pixels of one colour pass the map's 255; two of another count 2.
    std::vector<std::vector<std::uint32_t>> rows(3, std::vector<std::uint32_t>(100, 0x1E1478));
    // Black takes two of the 300 pixels, leaving 298 of 0x1E1478, which is red 30, green 20, blue
    // 120 and so lands on column 120, row 20.
    rows[0][0] = rows[0][1] = 0x000000;
    WriteWholeFile(picture, Bmp24(rows).Build());
    OpenAtStart(Form(), picture, std::cerr);
    Analyse();  // X Blue, Y Green, Z Red

    EXPECT_EQ(TooltipAt(120, 20), "X Blue 120, Y Green 20: 298") << "the exact count, past the map's 255";
    EXPECT_EQ(TooltipAt(0, 0), "X Blue 0, Y Green 0: 2");
    EXPECT_EQ(TooltipAt(37, 200), "X Blue 37, Y Green 200: 0");

    // Items count 0 Blue, 1 Green, 2 Red. With X Green and Y Red the same 298 pixels move to
    // column 20, row 30.
    Form().XRadioGroup->SetItemIndex(1);
    Form().YRadioGroup->SetItemIndex(2);
    Form().ZRadioGroup->SetItemIndex(0);
    Analyse();
    EXPECT_EQ(TooltipAt(20, 30), "X Green 20, Y Red 30: 298");

    // A load in its place shows the picture's pixels again.
    OpenAtStart(Form(), picture, std::cerr);
    EXPECT_EQ(TooltipAt(0, 0), "0, 0: 0 0 0");
}

}  // namespace
