// The desktop's ways into the window: a file named on the command line, a
// file dropped from a file manager, the keys Ctrl+O, Ctrl+S and Ctrl+Q, and
// the view's tooltip.

#include "MainformTestSupport.h"
#include "app/OpenAtStart.h"
#include "bmp/ReadBmpFileAs24Bit.h"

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
    TBitmap bitmap;
    ReadBmpFileAs24Bit(path, bitmap);
    return PictureText(bitmap);
}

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
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = Form().ScrollBox1->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &enter);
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
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), key, Qt::ControlModifier);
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

TEST_F(DesktopEntryTest, FileArgumentThatFailsLeavesTheWindowEmptyAndSaysWhyOnOneLine)
{
    WriteWholeFile(dir / "short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteWholeFile(dir / "text.bmp", {'h', 'e', 'l', 'l', 'o'});
    for (const std::string& name : {std::string("missing.bmp"), std::string("short.bmp"), std::string("text.bmp")}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        std::ostringstream errors;
        ErrorBoxWatcher watcher;
        OpenAtStart(Form(), path, errors);
        QTest::qWait(50);  // long enough for a box to have shown up

        const std::string line = errors.str();
        const std::string prefix = "chromaxis: " + path + ": ";
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << "got: " << line;
        EXPECT_GT(line.size(), prefix.size() + 1) << "no reason given: " << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "expected one line, got: " << line;
        EXPECT_TRUE(watcher.Boxes().empty()) << "no error box is shown";
        EXPECT_TRUE(Source().Empty());
        EXPECT_TRUE(View().Empty()) << "the window stays empty";
        EXPECT_TRUE(Map().Empty()) << "the map is made ready only by a load that completes";
        EXPECT_EQ(ImageSize(), QSize(105, 105));
    }
}

TEST_F(DesktopEntryTest, DropLoadsTheFirstFileOnly)
{
    WriteWholeFile(dir / "other.bmp", Bmp24({{0x000000}}).Build());
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(picture)),
                      QUrl::fromLocalFile(QString::fromStdString(dir / "other.bmp"))}));
    EXPECT_EQ(PictureText(Source()), pictureText);
    EXPECT_EQ(PictureText(View()), pictureText);
    EXPECT_EQ(Map().Width(), 256);
}

TEST_F(DesktopEntryTest, DropOfAFileThatFailsChangesNothingAndSaysNothing)
{
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(picture))}));
    ErrorBoxWatcher watcher;
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(dir / "missing.bmp"))}));
    QTest::qWait(50);
    EXPECT_TRUE(watcher.Boxes().empty());
    EXPECT_EQ(PictureText(View()), pictureText) << "the earlier picture stays shown";
}

TEST_F(DesktopEntryTest, RefusesDropsThatAreNotALocalFile)
{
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
    EXPECT_EQ(Form().Image->HintAt(3, 0), "") << "right of the picture";
    EXPECT_EQ(Form().Image->HintAt(0, 2), "") << "below the picture";
}

TEST_F(DesktopEntryTest, TooltipOverAMapGivesTheAxesAndTheCount)
{
    // 300 pixels of one colour fill their cell; two of another count 2.
    std::vector<std::vector<std::uint32_t>> rows(3, std::vector<std::uint32_t>(100, 0x1E1478));
    rows[0][0] = rows[0][1] = 0x000000;
    WriteWholeFile(picture, Bmp24(rows).Build());
    OpenAtStart(Form(), picture, std::cerr);
    Analyse();  // X Blue, Y Green, Z Red

    EXPECT_EQ(TooltipAt(120, 20), "X Blue 120, Y Green 20: 255 or more");
    EXPECT_EQ(TooltipAt(0, 0), "X Blue 0, Y Green 0: 2");
    EXPECT_EQ(TooltipAt(37, 200), "X Blue 37, Y Green 200: 0");

    Form().XRadioGroup->SetItemIndex(1);
    Form().YRadioGroup->SetItemIndex(2);
    Form().ZRadioGroup->SetItemIndex(0);
    Analyse();
    EXPECT_EQ(TooltipAt(20, 30), "X Green 20, Y Red 30: 255 or more");

    // A load in its place shows the picture's pixels again.
    OpenAtStart(Form(), picture, std::cerr);
    EXPECT_EQ(TooltipAt(0, 0), "0, 0: 0 0 0");
}

}  // namespace
