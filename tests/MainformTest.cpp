/*
 * Checks the main form from its starting layout through its analysis commands to its closing. The
 * fixture builds a new hidden form for each test; tests that depend on layout, visibility or focus
 * call Show first. Most analysis tests skip the file dialog and put rasters straight into the form
 * through TForm1Access, then run a command and read the result from both the map and the view.
 * LitCells turns a map into a short list that can be compared whole, so a stray count anywhere
 * fails the test. An ErrorBoxWatcher created before a command records the error boxes it raises.
 */
#include "Mainform.h"

#include "FileDialogSteps.h"
#include "ModalScript.h"
#include "TForm1Access.h"
#include "UiTestSupport.h"
#include "analysis/PrepareDistributionMap.h"
#include "core/Exception.h"

#include <QFontInfo>
#include <QImage>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using Pixel = std::array<std::uint8_t, 3>;  // blue, green, red

// Fills the whole picture with one colour, so an analysis puts all its pixels into a single cell
// whose count is width * height.
TBitmap MakePicture(int width, int height, Pixel pixel)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy(pixel.begin(), pixel.end(), picture.ScanLine(y) + 3 * x);
    return picture;
}

// A map as a completed load leaves it.
TBitmap MakeMap()
{
    TBitmap map;
    PrepareDistributionMap(map);
    return map;
}

// Cells of a map that are not all zero, as "column,row:b,g,r".
std::vector<std::string> LitCells(const TBitmap& map)
{
    // Listed row by row from the top. A map fresh from PrepareDistributionMap is white and would
    // list all 65536 cells, so a short list also shows that the analysis cleared the map before
    // counting.
    std::vector<std::string> lit;
    for (int r = 0; r < map.Height(); ++r)
        for (int c = 0; c < map.Width(); ++c) {
            const std::uint8_t* p = map.ScanLine(r) + 3 * c;
            if (p[0] || p[1] || p[2])
                lit.push_back(std::to_string(c) + "," + std::to_string(r) + ":" + std::to_string(p[0]) + "," +
                              std::to_string(p[1]) + "," + std::to_string(p[2]));
        }
    return lit;
}

// Holds a form that is not shown until a test asks for it, with direct access to its two rasters.
class MainForm : public ::testing::Test {
protected:
    void SetUp() override { form = std::make_unique<TForm1>(Application); }

    void TearDown() override
    {
        // The form releases its rasters only on closing.
        TCloseAction action = caHide;
        // Also runs after tests that have closed the form themselves, so FormClose has to accept
        // rasters that are already null.
        form->FormClose(form.get(), action);
    }

    void Show()
    {
        form->show();
        // A failed ASSERT here leaves Show but not the test that called it, which goes on with its
        // own checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get())) << "the window was never shown";
    }

    // Puts rasters into the form as a load would leave them.
    void Load(const TBitmap& source, const TBitmap& map)
    {
        *TForm1Access::Source(*form) = source;
        *TForm1Access::Map(*form) = map;
    }

    // Both accessors follow the form's pointers, which are null once FormClose has run. Tests that
    // look at the form after closing compare the pointers from TForm1Access instead.
    TBitmap& Source() { return *TForm1Access::Source(*form); }
    TBitmap& Map() { return *TForm1Access::Map(*form); }

    std::unique_ptr<TForm1> form;
};

// The expected state of one control. The geometry is relative to the widget that holds it, not to
// the window.
struct ControlRow {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
    const char* caption;  // null: the control has none
    bool visible;
};

// The two hidden buttons still exist with their captions and places. Their commands cannot be
// reached by a click, so the Handlers tests call them directly.
const ControlRow kPanelControls[] = {
    {"LoadButton", "TButton", "Panel1", {16, 8, 75, 25}, "Load", true},
    {"AnalyseButton", "TButton", "Panel1", {96, 8, 118, 25}, "Analyse G-R", false},
    {"SaveButton", "TButton", "Panel1", {16, 42, 75, 25}, "Save", true},
    {"XRadioGroup", "TRadioGroup", "Panel1", {227, 8, 65, 86}, "X axis", true},
    {"BRButton", "TButton", "Panel1", {97, 43, 118, 25}, "Analyse B-R", false},
    {"YRadioGroup", "TRadioGroup", "Panel1", {302, 9, 65, 86}, "Y axis", true},
    {"ZRadioGroup", "TRadioGroup", "Panel1", {383, 9, 65, 86}, "Z axis", true},
    {"Analyse_Button", "TButton", "Panel1", {99, 74, 75, 25}, "Analyse", true},
    {"Image", "TImage", "ScrollBox1", {0, 0, 105, 105}, nullptr, true},
};

// Radio buttons are QAbstractButtons too, so this also names the group items in the tab test's
// messages. Any other widget, or null, gives an empty string.
std::string Text(const QWidget* w)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text().toStdString();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title().toStdString();
    return {};
}

// Writes place and size for failure messages, such as "16,8 75x25" for the Load button.
std::string Rect(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST_F(MainForm, FormHasItsCaptionPlaceSizeAndIcon)
{
    EXPECT_EQ(form->windowTitle().toStdString(), "Chromaplot");
    EXPECT_EQ(form->Left(), 821);
    EXPECT_EQ(form->Top(), 129);
    EXPECT_EQ(form->size(), QSize(483, 426)) << "got " << form->width() << "x" << form->height();
    EXPECT_FALSE(form->isVisible()) << "the form stays hidden until the loop shows it";
    // Not the same as the window's caption above; error boxes carry this title.
    EXPECT_EQ(Application->Title(), "Chromaxis");
}

TEST_F(MainForm, WindowAndApplicationShowTheProgramIcon)
{
    const QImage icon(":/MAINICON.xpm");
    ASSERT_FALSE(icon.isNull()) << "the icon resource is missing";
    EXPECT_EQ(icon.size(), QSize(32, 32)) << "got " << icon.width() << "x" << icon.height();
    EXPECT_EQ(icon.format(), QImage::Format_Indexed8) << "expected a palette picture";
    EXPECT_LE(icon.colorCount(), 256);
    // Two null icons have equal cache keys, so without this check the comparison below would pass
    // with no icon at all.
    EXPECT_FALSE(QApplication::windowIcon().isNull()) << "the application has no icon";
    EXPECT_EQ(form->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey()) << "the window shows another icon";
}

TEST_F(MainForm, EveryControlHasItsClassParentPlaceCaptionAndVisibility)
{
    // isVisible is true only when the parents are visible too, so on a hidden form the expected
    // true values would fail.
    Show();
    for (const ControlRow& row : kPanelControls) {
        // Searches the whole tree below the form by object name, and finds hidden controls as
        // well.
        auto* w = form->findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr) << row.name << " is missing";
        EXPECT_STREQ(w->metaObject()->className(), row.className) << row.name;
        const QWidget* parent = w->parentWidget();
        if (std::string(row.parent) == "ScrollBox1")
            parent = parent ? parent->parentWidget() : nullptr;  // the scroll box's viewport holds it
        ASSERT_NE(parent, nullptr) << row.name;
        EXPECT_EQ(parent->objectName().toStdString(), row.parent) << row.name;
        EXPECT_EQ(w->geometry(), row.geometry)
            << row.name << ": expected " << Rect(row.geometry) << ", got " << Rect(w->geometry());
        if (row.caption) {
            EXPECT_EQ(Text(w), row.caption) << row.name;
        }
        EXPECT_EQ(w->isVisible(), row.visible) << row.name;
    }
    EXPECT_STREQ(form->Panel1->metaObject()->className(), "TPanel");
    EXPECT_STREQ(form->ScrollBox1->metaObject()->className(), "TScrollBox");
    EXPECT_EQ(form->Panel1->parentWidget(), form.get());
    EXPECT_EQ(form->ScrollBox1->parentWidget(), form.get());
    EXPECT_EQ(form->ScrollBox1->widget(), form->Image);
    EXPECT_TRUE(form->Image->AutoSize());
    EXPECT_TRUE(form->Image->Picture().Empty()) << "the view starts with no picture";
}

TEST_F(MainForm, PanelFillsTheTopAndScrollBoxTheRestAtAnySize)
{
    Show();
    // At 700 x 500 the scroll box gets 500 - 104 = 396 pixels of height. The 300-pixel width is
    // less than the panel's controls need, as the Z group ends at 383 + 65 = 448; they must be cut
    // off there, not moved.
    for (const QSize size : {QSize(483, 426), QSize(700, 500), QSize(300, 200)}) {
        form->resize(size);
        // Lets pending layout work finish before the geometry is read.
        QApplication::processEvents();
        EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, size.width(), 104))
            << "at " << size.width() << "x" << size.height() << " got " << Rect(form->Panel1->geometry());
        EXPECT_EQ(form->ScrollBox1->geometry(), QRect(0, 104, size.width(), size.height() - 104))
            << "at " << size.width() << "x" << size.height() << " got " << Rect(form->ScrollBox1->geometry());
        EXPECT_EQ(form->Analyse_Button->geometry(), QRect(99, 74, 75, 25)) << "panel controls keep their places";
        EXPECT_EQ(form->ZRadioGroup->geometry(), QRect(383, 9, 65, 86));
    }
}

TEST_F(MainForm, AxisGroupsListTheChannelsWithTheirStartingSelections)
{
    const std::pair<TRadioGroup*, int> groups[] = {
        {form->XRadioGroup, 0}, {form->YRadioGroup, 1}, {form->ZRadioGroup, 2}};
    for (const auto& [group, index] : groups) {
        // The order carries meaning: an item's index is the channel's byte offset in a pixel, blue
        // 0, green 1, red 2.
        EXPECT_EQ(group->Items(), (QStringList{"Blue", "Green", "Red"})) << group->objectName().toStdString();
        EXPECT_EQ(group->ItemIndex(), index) << group->objectName().toStdString();
    }
}

TEST_F(MainForm, EveryControlUsesTheJapaneseFormFontTwelvePixelsHigh)
{
    // font() gives the font that was asked for, QFontInfo the one really in use. The two can
    // differ where the Windows font is not installed.
    const QFontInfo info(form->font());
    EXPECT_EQ(form->font().family().toStdString(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(info.pixelSize(), 12);
    EXPECT_TRUE(info.family() == QString::fromUtf8("ＭＳ Ｐゴシック") || info.family() == "IPAPGothic")
        << "expected the Windows font or its Japanese stand-in, got " << info.family().toStdString();
    // Reaches nested widgets too, such as the scroll box's viewport and the radio buttons inside
    // the groups.
    for (QWidget* w : form->findChildren<QWidget*>())
        EXPECT_EQ(w->font(), form->font()) << w->objectName().toStdString() << " has a font of its own";
}

TEST_F(MainForm, TabCyclesThroughTheVisibleControlsAndSelectedItems)
{
    Show();
    form->activateWindow();
    // QApplication::focusWidget gives null while no window of the program is active, so the focus
    // checks have to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get())) << "the window never became active";
    EXPECT_EQ(QApplication::focusWidget(), form->LoadButton) << "the first tab stop gets the focus";

    // Moves the X selection off its starting item, so the test can tell a stop at the selected
    // item from a stop at the first one.
    form->XRadioGroup->SetItemIndex(1);
    // The hidden analyse buttons are left out, and a radio group is a single stop. The last entry
    // closes the circle back to where the loop starts.
    const std::vector<QWidget*> expected = {form->SaveButton,
                                            form->XRadioGroup->Button(1),
                                            form->YRadioGroup->Button(1),
                                            form->ZRadioGroup->Button(2),
                                            form->Analyse_Button,
                                            form->LoadButton};
    form->LoadButton->setFocus();
    for (QWidget* next : expected) {
        QWidget* from = QApplication::focusWidget();
        ASSERT_NE(from, nullptr);
        // Each key goes to the widget that has the focus at that moment, so one wrong stop also
        // shifts the checks after it.
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* to = QApplication::focusWidget();
        EXPECT_EQ(to, next) << "Tab from " << from->objectName().toStdString() << " \"" << Text(from)
                            << "\" went to " << (to ? to->objectName().toStdString() + " \"" + Text(to) + "\"" : "nothing")
                            << ", expected \"" << Text(next) << "\"";
    }
}

TEST_F(MainForm, AnalyseBeforeAnyLoadKeepsTheImageSizeAndShowsNothing)
{
    // Created before the click so that a box opened during the click is recorded.
    ErrorBoxWatcher watcher;
    form->Analyse_Button->click();
    EXPECT_TRUE(watcher.Boxes().empty()) << "expected no error, saw " << Describe(watcher.Boxes());
    EXPECT_EQ(form->Image->size(), QSize(105, 105));
    EXPECT_TRUE(form->Image->Picture().Empty());
}

// One analysis command with the selections it runs under and the cell it must light.
struct HandlerCase {
    const char* label;
    void (TForm1::*handler)(TObject*);
    // Item indexes in the order X, Y, Z, each 0 for blue, 1 for green or 2 for red.
    std::array<int, 3> axes;  // the groups' selections as the command runs
    // Written as LitCells writes it: X value, Y value, then the count in the byte of the Z
    // channel.
    std::string cell;         // the one lit cell for a pixel blue 10, green 20, red 30
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw
// bytes, so it must stay in the same namespace as HandlerCase.
void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.label; }

class Handlers : public MainForm, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(Handlers, CountTheLoadedPictureIntoTheMapAndShowIt)
{
    const HandlerCase& c = GetParam();
    // Three equal pixels, so the one lit cell holds the count 3.
    Load(MakePicture(3, 1, {10, 20, 30}), MakeMap());
    form->XRadioGroup->SetItemIndex(c.axes[0]);
    form->YRadioGroup->SetItemIndex(c.axes[1]);
    form->ZRadioGroup->SetItemIndex(c.axes[2]);

    ErrorBoxWatcher watcher;
    (form.get()->*c.handler)(form.get());

    EXPECT_TRUE(watcher.Boxes().empty()) << Describe(watcher.Boxes());
    EXPECT_EQ(LitCells(Map()), std::vector<std::string>{c.cell});
    EXPECT_EQ(LitCells(form->Image->Picture()), std::vector<std::string>{c.cell}) << "the view shows the map";
    EXPECT_EQ(form->Image->size(), QSize(kMapSide, kMapSide));
    EXPECT_EQ(Source().Width(), 3) << "the loaded picture stays";
    EXPECT_EQ(Source().ScanLine(0)[0], 10);

    Map().ScanLine(0)[0] = 99;
    EXPECT_EQ(form->Image->Picture().ScanLine(0)[0], 0) << "a later write into the map reached the view";
}

// With axes 2, 0, 1 the pixel 10, 20, 30 counts at column 30 (red), row 10 (blue), in the green
// byte: "30,10:0,3,0". The fixed commands get selections that would light another cell if they
// were read: 2, 0, 2 would give "30,10:0,0,3", not "20,30:3,0,0".
INSTANTIATE_TEST_SUITE_P(
    Commands, Handlers,
    ::testing::Values(HandlerCase{"AnalyseDefaults", &TForm1::Analyse_ButtonClick, {0, 1, 2}, "10,20:0,0,3"},
                      HandlerCase{"AnalyseChosenAxes", &TForm1::Analyse_ButtonClick, {2, 0, 1}, "30,10:0,3,0"},
                      HandlerCase{"AnalyseSameAxis", &TForm1::Analyse_ButtonClick, {1, 1, 1}, "20,20:0,3,0"},
                      // The fixed commands ignore the groups.
                      HandlerCase{"GreenRed", &TForm1::AnalyseButtonClick, {2, 0, 2}, "20,30:3,0,0"},
                      HandlerCase{"BlueRed", &TForm1::BRButtonClick, {2, 1, 1}, "10,30:3,0,0"}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.label); });

TEST_F(MainForm, AnalyseButtonRunsTheChosenAxesAndRereadsThePictureEachTime)
{
    Load(MakePicture(2, 2, {5, 6, 7}), MakeMap());
    form->Analyse_Button->click();
    EXPECT_EQ(LitCells(form->Image->Picture()), std::vector<std::string>{"5,6:0,0,4"});

    // X is now red and Z blue while Y stays green, so the four pixels 5, 6, 7 count at column 7,
    // row 6, in the blue byte.
    form->XRadioGroup->SetItemIndex(2);
    form->ZRadioGroup->SetItemIndex(0);
    form->Analyse_Button->click();
    EXPECT_EQ(LitCells(form->Image->Picture()), std::vector<std::string>{"7,6:4,0,0"})
        << "the second map must hold the new axes only";
}

TEST_F(MainForm, AnalyseIntoAMapWithoutRowsShowsTheErrorAndKeepsTheView)
{
    Show();
    Load(MakePicture(2, 1, {1, 2, 3}), TBitmap());
    // The width and format are right but there is no row to reach, so the analysis fails on its
    // scan line index, as the box text below says.
    Map().Create(TPixelFormat::pf24bit, kMapSide, 0);  // what a load that failed partway can leave
    const TBitmap shown = MakePicture(50, 40, {9, 9, 9});
    // A picture unlike any map, put in directly, so that a view replaced by the failed command
    // would show.
    form->Image->SetPicture(shown);

    {
        // The block ends this watcher before the second one below starts.
        ErrorBoxWatcher watcher;
        form->Analyse_Button->click();
        // Stops the test when no box came, because front() needs at least one entry.
        ASSERT_EQ(watcher.Boxes().size(), 1u) << "expected one error box, saw " << Describe(watcher.Boxes());
        const SeenBox& box = watcher.Boxes().front();
        EXPECT_EQ(box.text, "スキャンライン のインデックスが範囲を越えました.");
        EXPECT_EQ(box.caption, "Chromaxis");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
    }
    EXPECT_TRUE(form->Image->Picture().SharesPixelsWith(shown)) << "the view changed after a failed analysis";
    EXPECT_EQ(form->Image->size(), QSize(50, 40));
    EXPECT_TRUE(form->isVisible());

    // The program goes on: once the map is whole again, the command works.
    PrepareDistributionMap(Map());
    // PrepareDistributionMap has given the map its rows back; the same two pixels now count as 2
    // at column 1, row 2.
    ErrorBoxWatcher watcher;
    form->Analyse_Button->click();
    EXPECT_TRUE(watcher.Boxes().empty()) << Describe(watcher.Boxes());
    EXPECT_EQ(LitCells(form->Image->Picture()), std::vector<std::string>{"1,2:0,0,2"});
}

// The groups' items are the channels in order. An item past them names no
// channel: the analysis refuses it before the map, the view or the counts
// behind the view's hint change, whichever group selects it.
TEST_F(MainForm, AnAxisItemThatNamesNoChannelIsRefusedAndChangesNothing)
{
    Show();
    Load(MakePicture(2, 1, {1, 2, 3}), MakeMap());
    form->Analyse_Button->click();
    // This copy shares the view's pixels, so SharesPixelsWith below fails if the view is given
    // another picture, even one with the same counts.
    const TBitmap shown = form->Image->Picture();
    ASSERT_EQ(LitCells(shown), std::vector<std::string>{"1,2:0,0,2"});
    for (TRadioGroup* group : {form->XRadioGroup, form->YRadioGroup, form->ZRadioGroup}) {
        // Kept so that the group can be put back at the end of its turn; otherwise the next group
        // would not be the only one naming no channel.
        const QStringList items = group->Items();
        const int selected = group->ItemIndex();
        // With four items index 3 is a valid selection for the group, so it is the analysis that
        // has to refuse it.
        group->SetItems(items + QStringList{"Alpha"});
        group->SetItemIndex(3);
        {
            ErrorBoxWatcher watcher;
            form->Analyse_Button->click();
            ASSERT_EQ(watcher.Boxes().size(), 1u) << group->objectName().toStdString() << ": expected one error box, saw "
                                                  << Describe(watcher.Boxes());
            EXPECT_EQ(watcher.Boxes().front().text, "Invalid channel index.");
        }
        EXPECT_TRUE(form->Image->Picture().SharesPixelsWith(shown)) << group->objectName().toStdString();
        EXPECT_EQ(LitCells(Map()), std::vector<std::string>{"1,2:0,0,2"}) << group->objectName().toStdString();
        // Column 1 is the X value, row 2 the Y value, and the last number the count. The hint must
        // go on describing the analysis that is shown, not the refused selection.
        EXPECT_EQ(form->Image->HintAt(1, 2), "X Blue 1, Y Green 2: 2") << group->objectName().toStdString();
        // Items before the selection, since the index belongs to the old list.
        group->SetItems(items);
        group->SetItemIndex(selected);
    }
}

TEST_F(MainForm, LoadAndSaveButtonsOpenTheirDialogsAndCancelChangesNothing)
{
    ErrorBoxWatcher watcher;
    for (TButton* button : {form->LoadButton, form->SaveButton}) {
        TModalScript script;
        script.Then<QFileDialog>(Cancel);
        // An empty result means the script met no problem, so the click did open a file dialog.
        EXPECT_EQ(script.Run([&] { button->click(); }), "") << button->text().toStdString();
    }
    EXPECT_TRUE(watcher.Boxes().empty()) << Describe(watcher.Boxes());
    EXPECT_TRUE(form->Image->Picture().Empty());
}

TEST_F(MainForm, FormCloseDeletesBothRastersAndLeavesTheActionAndTheView)
{
    Load(MakePicture(1, 1, {1, 2, 3}), MakeMap());
    form->Analyse_Button->click();
    // From the second round on the rasters are already gone, so this also shows that FormClose can
    // be called again without harm to the action or the view.
    for (TCloseAction proposed : {caHide, caFree, caMinimize}) {
        TCloseAction action = proposed;
        form->FormClose(form.get(), action);
        EXPECT_EQ(action, proposed) << "FormClose changed the proposed action";
        EXPECT_EQ(TForm1Access::Source(*form), nullptr);
        EXPECT_EQ(TForm1Access::Map(*form), nullptr);
    }
    EXPECT_EQ(LitCells(form->Image->Picture()), std::vector<std::string>{"1,2:0,0,1"})
        << "the view keeps its own copy after the rasters are gone";
}

TEST_F(MainForm, ClosingTheWindowRunsFormClose)
{
    Show();
    // Goes through the window's own close event, where the test above calls the handler directly.
    // TearDown then runs FormClose a second time.
    form->close();
    EXPECT_EQ(TForm1Access::Source(*form), nullptr) << "FormClose did not run";
    EXPECT_EQ(TForm1Access::Map(*form), nullptr) << "FormClose did not run";
}

TEST_F(MainForm, StartsWithTwoEmptyRasters)
{
    // Source() and Map() follow these pointers, so a null one has to end the test here.
    ASSERT_NE(TForm1Access::Source(*form), nullptr);
    ASSERT_NE(TForm1Access::Map(*form), nullptr);
    EXPECT_TRUE(Source().Empty());
    EXPECT_TRUE(Map().Empty());
    // The format stays pfDevice until a load completes and converts the source to 24 bits.
    EXPECT_EQ(Source().PixelFormat(), TPixelFormat::pfDevice);
}

}  // namespace
