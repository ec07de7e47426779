// The view's gestures driven as a user drives them: a Shift-drag on the
// picture and on the map, Esc, Ctrl and the wheel, the menu's zoom items;
// what the view then holds against the batch tool's output for the same
// choices.

#include "MainformTestSupport.h"
#include "MapToolChild.h"
#include "bmp/WriteBmp.h"
#include "ui/TPopupMenu.h"

#include <QLabel>
#include <QCursor>
#include <QWheelEvent>

#include <filesystem>

namespace fs = std::filesystem;

// Named, so that files compiled together never share these helpers.
namespace view_gestures_test {

// Blocks of a few colours (their cells easy to select) over a gradient.
std::vector<std::vector<std::uint32_t>> PictureRows()
{
    std::vector<std::vector<std::uint32_t>> rows(60, std::vector<std::uint32_t>(80));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            // Red reaches 237, green 236 and blue 217 at most, so no channel spills into its
            // neighbour.
            std::uint32_t rgb = std::uint32_t(x * 3) << 16 | std::uint32_t(y * 4) << 8 | std::uint32_t(x * 2 + y);
            // The block is 20 by 15, so 300 pixels. No gradient pixel shares its blue 30 and green
            // 60: green 60 needs y = 15, and then blue 2x + 15 is odd below 256 and never 30.
            // Tests below count on exactly 300.
            if (x >= 20 && x < 40 && y >= 10 && y < 25)
                rgb = 0xC83C1E;  // blue 30, green 60
            rows[std::size_t(y)][std::size_t(x)] = rgb;
        }
    return rows;
}

// Starts each test with the picture loaded in the form, and offers the gestures as helpers next to
// Tool, which runs the batch program on the same file. Comparing Saved with Tool byte by byte is
// how the tests judge the result.
class ViewGesturesTest : public PictureCommand {
protected:
    void SetUp() override
    {
        // Goes first, because the folder and the form used below come from the base class.
        PictureCommand::SetUp();
        picture = dir / "picture.bmp";
        WriteWholeFile(picture, Bmp24(PictureRows()).Build());
        Form().LoadFile(picture);
    }

    // A drag with Shift held between two points of the view control.
    void ShiftDrag(QPoint from, QPoint to)
    {
        QTest::mousePress(Form().Image, Qt::LeftButton, Qt::ShiftModifier, from);
        // Stops halfway, so the drag passes through a point between its ends as a real one does.
        QTest::mouseMove(Form().Image, (from + to) / 2);
        QTest::mouseMove(Form().Image, to);
        QTest::mouseRelease(Form().Image, Qt::LeftButton, Qt::ShiftModifier, to);
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Form().activateWindow();
        // Shortcuts work in the active window, and activation arrives later through the event
        // loop, so the key has to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), Qt::Key(key), modifiers);
    }

    void CtrlWheel(int notches)
    {
        const QPoint at = Form().ScrollBox1->viewport()->rect().center();
        // Qt counts a wheel's turn in eighths of a degree, 120 to the usual notch. Positive
        // notches zoom in, negative ones out.
        QWheelEvent wheel(at, Form().ScrollBox1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Form().ScrollBox1->viewport(), &wheel);
    }

    void ChooseItem(const std::string& caption)
    {
        // Triggers the action directly, without opening the menu, which would wait for a choice.
        // The caption must match exactly.
        for (QAction* action : Form().ScrollBox1->PopupMenu->actions())
            if (action->text().toStdString() == caption) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << caption;
    }

    std::vector<std::uint8_t> Saved()
    {
        // The name is used again by every call, which is fine because the file is read back
        // straight away.
        const std::string path = dir / "saved.bmp";
        EXPECT_EQ(Save(path), "");
        return ReadWholeFile(path);
    }

    // What chromaxis-map writes for the picture with these options; its
    // standard error in err.
    std::vector<std::uint8_t> Tool(std::vector<std::string> args, std::string* err = nullptr)
    {
        // The picture and the output path follow the options. The picture is read from disk here,
        // so a test that deletes it must call this first.
        const std::string out = dir / "tool.bmp";
        args.push_back(picture);
        args.push_back(out);
        const ChildOutcome run = RunProgram(args);
        EXPECT_EQ(run.status, 0) << run.err;
        if (err)
            *err = run.err;
        return ReadWholeFile(out);
    }

    std::string Caption() { return Form().Analyse_Button->text().toStdString(); }

    std::string picture;
};

TEST_F(ViewGesturesTest, RegionDraggedOnThePictureIsWhatAnalyseCountsUntilEsc)
{
    // The region is written as left, top, width, height, with both dragged corners inside it: 10
    // to 49 is 40 pixels and 5 to 34 is 30.
    struct Case {
        const char* zoom;  // how the picture is drawn while the region is dragged
        QPoint from, to;   // in the view control
        const char* region;
    };
    // At 2x the points are halved and rounded down: 21, 11 becomes 10, 5 and 99, 69 becomes 49,
    // 34. The last drag leaves the 80 by 60 picture, so from 70, 50 there are 10 pixels left each
    // way.
    const Case cases[] = {
        {"natural", {10, 5}, {49, 34}, "10,5,40,30"},
        {"natural", {49, 34}, {10, 5}, "10,5,40,30"},  // dragged up and left
        {"2x", {21, 11}, {99, 69}, "10,5,40,30"},      // the picture's pixels under the corners
        {"natural", {70, 50}, {500, 500}, "70,50,10,10"},  // past the picture: to its edge
    };
    const std::vector<std::uint8_t> whole = Tool({});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zoom) + " " + c.region);
        // Loading again also drops whatever region the case before left.
        Form().LoadFile(picture);
        ChooseItem("Natural size");
        // Two steps, 1 to 1.5 and 1.5 to 2.
        if (c.zoom == std::string("2x"))
            Key(Qt::Key_Plus, Qt::ControlModifier), Key(Qt::Key_Plus, Qt::ControlModifier);
        ASSERT_EQ(Caption(), "Analyse");
        ShiftDrag(c.from, c.to);
        EXPECT_EQ(Caption(), "Analyse region");
        ASSERT_TRUE(Form().Image->Outline().has_value());
        Analyse();
        EXPECT_FALSE(Form().Image->Outline().has_value()) << "the map has no outline";
        EXPECT_TRUE(Saved() == Tool({"--region", c.region})) << "the region's map";
        // The view now shows the map, yet the count must still run over the region of the picture.
        Analyse();
        EXPECT_TRUE(Saved() == Tool({"--region", c.region})) << "the region stays for the next analysis";
        Key(Qt::Key_Escape);
        EXPECT_EQ(Caption(), "Analyse");
        // Esc takes away the region, not the map, so a new analysis is needed to see the whole
        // picture counted.
        Analyse();
        EXPECT_TRUE(Saved() == whole) << "after Esc, the whole picture";
    }
}

TEST_F(ViewGesturesTest, RegionGoesWithTheLoadedPictureAndADragWithoutShiftSelectsNothing)
{
    // The same gesture without Shift must leave both signs of a region, the button's caption and
    // the outline, untouched.
    QTest::mousePress(Form().Image, Qt::LeftButton, Qt::NoModifier, {5, 5});
    QTest::mouseRelease(Form().Image, Qt::LeftButton, Qt::NoModifier, {30, 30});
    EXPECT_EQ(Caption(), "Analyse");
    EXPECT_FALSE(Form().Image->Outline().has_value());

    ShiftDrag({5, 5}, {30, 30});
    ASSERT_EQ(Caption(), "Analyse region");
    // Even the same file counts as a new picture.
    Form().LoadFile(picture);
    EXPECT_EQ(Caption(), "Analyse") << "a new picture has no region";
    Analyse();
    EXPECT_TRUE(Saved() == Tool({}));
}

TEST_F(ViewGesturesTest, CellsDraggedOnTheMapLightTheirPixelsAsTheToolMasksThem)
{
    // The cells are written as left, bottom of the X range and Y range first, then their upper
    // ends, both ends included, whichever way the drag went.
    struct Case {
        Channel x, y;
        QPoint from, to;  // cells of the map
        const char* cells;
    };
    const Case cases[] = {
        {Channel::Blue, Channel::Green, {25, 55}, {35, 65}, "25,55,35,65"},  // the block, blue 30 green 60
        {Channel::Blue, Channel::Green, {100, 0}, {0, 100}, "0,0,100,100"},
        {Channel::Red, Channel::Blue, {120, 40}, {0, 1}, "0,1,120,40"},  // QTest takes 0, 0 for the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        Form().XRadioGroup->SetItemIndex(IndexOf(c.x));
        Form().YRadioGroup->SetItemIndex(IndexOf(c.y));
        Analyse();
        // Kept so that the view after Esc can be compared with the map before the drag.
        const std::vector<std::uint8_t> map = Saved();
        EXPECT_FALSE(Form().SelectionLabel->isVisible());
        ShiftDrag(c.from, c.to);

        std::string err;
        const std::vector<std::uint8_t> masked =
            Tool({"--x", ChannelName(c.x), "--y", ChannelName(c.y), "--mask-cells", c.cells, "--convert"}, &err);
        EXPECT_TRUE(EncodeBmp(View()) == masked) << "the view holds the masked picture";
        EXPECT_TRUE(Saved() == masked);
        // "pixels in the cells: N of 4800"
        const std::string count = err.substr(err.find(": ") + 2, err.find(" of ") - err.find(": ") - 2);
        EXPECT_TRUE(Form().SelectionLabel->isVisible());
        // The number comes from the tool's message, so both programs must agree on it. The 7 is
        // the length of " pixels"; comparing it as well stops a longer number with the same first
        // digits from passing.
        EXPECT_EQ(Form().SelectionLabel->text().toStdString().substr(0, count.size() + 7), count + " pixels") << Form().SelectionLabel->text().toStdString();

        Key(Qt::Key_Escape);
        EXPECT_FALSE(Form().SelectionLabel->isVisible());
        EXPECT_TRUE(Saved() == map) << "Esc goes back to the map";
    }
}

TEST_F(ViewGesturesTest, TheBlocksCellsHoldExactlyItsPixels)
{
    Analyse();
    // Pressing and releasing on one point selects the single cell under it, here the block's blue
    // 30 and green 60.
    ShiftDrag({30, 60}, {30, 60});
    EXPECT_EQ(Form().SelectionLabel->text().toStdString(), "300 pixels in cells X 30-30, Y 60-60");
}

TEST_F(ViewGesturesTest, ZoomKeepsTooltipsOnThePicturesOwnPixelsAndSaveUnzoomed)
{
    // Inside this test the name stands for the encoded bytes of the loaded picture and hides the
    // fixture's path.
    const std::vector<std::uint8_t> picture = EncodeBmp(Source());
    // The wheel and the key climb the same steps: one notch goes from 1 to 1.5, one key press from
    // there to 2.
    CtrlWheel(1);
    EXPECT_DOUBLE_EQ(Form().Image->Zoom(), 1.5);
    Key(Qt::Key_Plus, Qt::ControlModifier);
    ASSERT_DOUBLE_EQ(Form().Image->Zoom(), 2);
    EXPECT_EQ(Form().Image->size(), QSize(160, 120));
    // The pixel at 21, 11 under every point of its square.
    const std::string pixel = PictureHint(Source(), 21, 11);
    // Both ends of the doubled pixel's square: 42 and 43 halve to 21, 22 and 23 to 11.
    for (const QPoint at : {QPoint(42, 22), QPoint(43, 23)})
        EXPECT_EQ(Form().Image->HintAt(at.x(), at.y()), pixel);
    EXPECT_TRUE(Saved() == picture) << "saved at natural size";

    ChooseItem("Fit to window");
    const double fit = Form().Image->Zoom();
    const QSize room = Form().ScrollBox1->maximumViewportSize();
    // The smaller of the two ratios, so that the picture's other side also stays within the room.
    EXPECT_DOUBLE_EQ(fit, std::min(room.width() / 80.0, room.height() / 60.0));
    EXPECT_LE(Form().Image->width(), room.width());
    EXPECT_LE(Form().Image->height(), room.height());
    // The cast rounds down and could land just before the pixel, so one is added. The expected
    // pixel is then worked back from the point really used.
    const QPoint at(int(70 * fit) + 1, int(50 * fit) + 1);
    EXPECT_EQ(Form().Image->HintAt(at.x(), at.y()), PictureHint(Source(), int(at.x() / fit), int(at.y() / fit)));

    // A map, at 2x and at a fit: its own cell's exact count.
    Analyse();
    // Back to 1 first, so that one key press and one notch make exactly 2 whatever the fit was.
    ChooseItem("Natural size");
    Key(Qt::Key_Plus, Qt::ControlModifier);
    CtrlWheel(1);
    ASSERT_DOUBLE_EQ(Form().Image->Zoom(), 2);
    // 61 and 121 are the far points of the doubled cell: halved and rounded down they give 30 and
    // 60.
    EXPECT_EQ(Form().Image->HintAt(61, 121), "X Blue 30, Y Green 60: 300");
    ChooseItem("Fit to window");
    const double mapFit = Form().Image->Zoom();
    // Adding 0.99 before the cast rounds up to the cell's first whole point. At a zoom of 1.37,
    // cell 30 starts at 41.1, so the point is 42; 41 would still belong to cell 29.
    EXPECT_EQ(Form().Image->HintAt(int(30 * mapFit + 0.99), int(60 * mapFit + 0.99)), "X Blue 30, Y Green 60: 300");
    EXPECT_TRUE(Saved() == Tool({})) << "the map saved unzoomed";

    Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(Form().Image->Zoom(), mapFit);
    // Far more notches than there are steps, to show that the zoom stops at its lower limit.
    CtrlWheel(-40);
    EXPECT_DOUBLE_EQ(Form().Image->Zoom(), 1.0 / 16) << "the smallest zoom";
    ChooseItem("Natural size");
    // The map has one pixel for each of its 256 by 256 cells.
    EXPECT_EQ(Form().Image->size(), QSize(256, 256));
}

}  // namespace view_gestures_test

namespace view_gestures_test {

TEST_F(ViewGesturesTest, ShowPictureAndShowMapSwitchWithoutReadingOrCountingAgain)
{
    // Has to run before the picture is deleted, since the tool reads it from disk.
    const std::vector<std::uint8_t> map = Tool({});
    Analyse();
    // Neither the file nor the axes are looked at again.
    fs::remove(picture);
    // Changed after the count. The hint checked at the end must still name Blue and Green, the
    // axes the map was made with.
    Form().XRadioGroup->SetItemIndex(IndexOf(Channel::Red));
    ChooseItem("Show picture");
    // Shared pixels prove that the view took the picture already in memory rather than an equal
    // copy.
    EXPECT_TRUE(View().SharesPixelsWith(Source()));
    EXPECT_EQ(Form().Image->HintAt(21, 11), PictureHint(Source(), 21, 11));
    ChooseItem("Show map");
    EXPECT_TRUE(Saved() == map);
    EXPECT_EQ(Form().Image->HintAt(30, 60), "X Blue 30, Y Green 60: 300");

    // Tab over the view switches too; elsewhere it moves the focus.
    QCursor::setPos(Form().ScrollBox1->viewport()->mapToGlobal(QPoint(10, 10)));
    if (QCursor::pos() != Form().ScrollBox1->viewport()->mapToGlobal(QPoint(10, 10)))
        GTEST_SKIP() << "this platform does not move the pointer";
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    // With a known focus to start from, its staying put shows that the view used the Tab, and its
    // moving shows the opposite.
    Form().LoadButton->setFocus();
    QTest::keyClick(Form().LoadButton, Qt::Key_Tab);
    EXPECT_TRUE(View().SharesPixelsWith(Source()));
    EXPECT_EQ(QApplication::focusWidget(), Form().LoadButton);
    QTest::keyClick(Form().LoadButton, Qt::Key_Tab);
    EXPECT_TRUE(Saved() == map);
    // Away from the view, Tab is ordinary again: the focus leaves the button and the map stays in
    // place.
    QCursor::setPos(Form().LoadButton->mapToGlobal(QPoint(2, 2)));
    QTest::keyClick(Form().LoadButton, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), Form().LoadButton);
    EXPECT_TRUE(Saved() == map);
}

TEST_F(ViewGesturesTest, SideBySideShowsTheMapBesideThePictureAndSavesTheMap)
{
    const std::vector<std::uint8_t> map = Tool({});
    // Taken before the split, as the measure for both halves and for the view after they join
    // again.
    const int viewWidth = Form().ScrollBox1->width();
    Analyse();
    ChooseItem("Side by side");
    ASSERT_TRUE(Form().ScrollBox2->isVisible());
    EXPECT_TRUE(View().SharesPixelsWith(Source())) << "the picture on the left";
    EXPECT_TRUE(EncodeBmp(Form().MapImage->Picture()) == map) << "the map on the right";
    EXPECT_EQ(Form().MapImage->HintAt(30, 60), "X Blue 30, Y Green 60: 300");
    EXPECT_GT(Form().ScrollBox2->x(), Form().ScrollBox1->x());
    // One pixel of tolerance leaves room for an odd width and the rounding of the halves.
    EXPECT_NEAR(Form().ScrollBox1->width(), viewWidth / 2, 1);
    EXPECT_TRUE(Saved() == map) << "Save writes the map";

    Form().resize(Form().width() + 200, Form().height());
    // Delivers the pending resize and layout events, without which the old widths could be
    // measured.
    QApplication::processEvents();
    EXPECT_NEAR(Form().ScrollBox1->width(), Form().ScrollBox2->width(), 1) << "both share the wider window";
    EXPECT_NEAR(Form().ScrollBox1->width() + Form().ScrollBox2->width(), viewWidth + 200, 1);

    // Cells dragged on the map light the picture beside it; Esc brings it back.
    QTest::mousePress(Form().MapImage, Qt::LeftButton, Qt::ShiftModifier, {25, 55});
    QTest::mouseMove(Form().MapImage, {35, 65});
    QTest::mouseRelease(Form().MapImage, Qt::LeftButton, Qt::ShiftModifier, {35, 65});
    // The mask appears in the left view, while the drag happened on the map at the right. No axes
    // are passed, so the tool's defaults must match the form's.
    EXPECT_TRUE(EncodeBmp(View()) == Tool({"--mask-cells", "25,55,35,65", "--convert"}));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(View().SharesPixelsWith(Source()));

    // Choosing the item again ends the split, and the view takes back the full width, including
    // the 200 added above.
    ChooseItem("Side by side");
    EXPECT_FALSE(Form().ScrollBox2->isVisible());
    EXPECT_NEAR(Form().ScrollBox1->width(), viewWidth + 200, 1);
    // Save follows what is shown: the map while both are visible, now the picture that is left.
    EXPECT_TRUE(Saved() == EncodeBmp(Source())) << "alone, the view's picture";
}

}  // namespace view_gestures_test
