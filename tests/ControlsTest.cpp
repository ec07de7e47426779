/*
 * Drives the controls through Qt with clicks, keys, scrolling and grabbed images, then checks
 * their state and what they draw. It goes from single controls, a button and a radio group, to an
 * image inside a scroll box and on to the application that creates and closes forms. The tests
 * share the global Application; the CreateForm fixture makes a TApplication for each test, and its
 * probe forms report through globals and static references that outlast a test.
 */
#include "ui/TApplication.h"
#include "ui/TButton.h"
#include "ui/TForm.h"
#include "ui/TImage.h"
#include "ui/TRadioGroup.h"
#include "ui/TScrollBox.h"

#include "UiTestSupport.h"
#include "core/Exception.h"

#include <QFontMetrics>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace {

// ---- TButton: a click runs OnClick once; what it throws stays out of Qt.

struct ThrowCase {
    const char* label;
    std::function<void()> fail;
    // An empty list means no box at all, while a list with one empty string means one box without
    // text.
    std::vector<std::string> texts;  // the error boxes expected, in order
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.label; }

class ButtonClick : public ::testing::TestWithParam<ThrowCase> {};

// The handler notes its run and sender before it throws, so those checks hold for each kind of
// failure. The texts of the boxes seen are then compared in order, which also catches a box too
// many.
TEST_P(ButtonClick, RoutesWhatTheHandlerThrowsToTheApplication)
{
    const ThrowCase& c = GetParam();
    TButton button;
    int runs = 0;
    TObject* sender = nullptr;
    button.OnClick = [&](TObject* s) {
        ++runs;
        sender = s;
        c.fail();
    };
    // Made before the click, because click() runs the handler, and any error box with it, before
    // it returns.
    ErrorBoxWatcher watcher;
    button.click();

    EXPECT_EQ(runs, 1) << "expected the handler to run once";
    EXPECT_EQ(sender, &button) << "expected the button as sender";
    std::vector<std::string> texts;
    for (const SeenBox& box : watcher.Boxes())
        texts.push_back(box.text);
    EXPECT_EQ(texts, c.texts) << "saw " << Describe(watcher.Boxes());

    // The loop goes on: the next click runs the handler again.
    button.OnClick = [&](TObject*) { ++runs; };
    // If the first exception had left the button or the application in a bad state, this second
    // run would be missing.
    button.click();
    EXPECT_EQ(runs, 2);
}

// EAbort gives no box, other exceptions show their message with a full stop added ("Bad row"
// becomes "Bad row."), and a thrown int, which carries no message, gives a box with empty text.
// The labels become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Failures, ButtonClick,
    ::testing::Values(ThrowCase{"Nothing", [] {}, {}},
                      ThrowCase{"EAbortIsDropped", [] { throw EAbort("quiet"); }, {}},
                      ThrowCase{"ExceptionIsShown", [] { throw EInvalidGraphicOperation("Bad row"); }, {"Bad row."}},
                      ThrowCase{"StandardExceptionIsShown", [] { throw std::runtime_error("odd"); }, {"odd."}},
                      ThrowCase{"AnythingElseShowsEmpty", [] { throw 42; }, {""}}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.label); });

TEST(ButtonKeyboard, SpaceOrEnterOnTheFocusedButtonRunsTheHandlerOnce)
{
    TForm form;
    auto* button = new TButton(&form);
    int runs = 0;
    button->OnClick = [&](TObject*) { ++runs; };
    form.show();
    // Keyboard focus needs an active window, so without one the key checks below would say nothing
    // about the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form)) << "the window never became active";
    button->setFocus();
    // Qt has separate codes for Return and Enter, and the number pad adds a modifier, so a handler
    // that compares just one code or insists on no modifier fails here.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Space, Qt::NoModifier},
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Enter, Qt::NoModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},  // Enter on the number pad
    };
    for (const auto& [key, modifiers] : keys) {
        // Reset for each key, so that a key that runs the handler twice cannot make up for one
        // that does not run it.
        runs = 0;
        QTest::keyClick(button, key, modifiers);
        EXPECT_EQ(runs, 1) << "key code " << static_cast<int>(key) << " with modifiers "
                           << static_cast<int>(modifiers.toInt());
    }
}

// ---- TRadioGroup

class RadioGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where this font family is not installed Qt picks another, so the layout test measures
        // with the items' own font and size hints instead of fixed pixel numbers.
        group.setFont(QFont(QString::fromUtf8("ＭＳ Ｐゴシック"), 9));
        group.setTitle("X axis");
        group.setGeometry(0, 0, 65, 86);
        group.SetItems({"Blue", "Green", "Red"});
    }

    TRadioGroup group;
};

TEST_F(RadioGroup, StartsOnTheFirstItemAndTakesOnlyIndicesOfItems)
{
    EXPECT_EQ(group.ItemIndex(), 0);
    group.SetItemIndex(2);
    EXPECT_EQ(group.ItemIndex(), 2);
    // Three items make 0 to 2 valid, and 3 is the first index past them. Item 2 is selected
    // beforehand, so falling back to item 0 would be noticed.
    for (int bad : {-1, 3, 100}) {
        group.SetItemIndex(bad);
        EXPECT_EQ(group.ItemIndex(), 2) << "index " << bad << " should change nothing";
    }
}

TEST_F(RadioGroup, ClickingTheSelectedItemKeepsItSelected)
{
    group.SetItemIndex(1);
    // A checkable button on its own would switch off when clicked again; within the group it has
    // to stay on.
    group.Button(1)->click();
    EXPECT_EQ(group.ItemIndex(), 1) << "the selection cannot be cleared";
    group.Button(2)->click();
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_FALSE(group.Button(1)->isChecked());
}

TEST_F(RadioGroup, ItemsStandInOneColumnWithEveryCaptionWhole)
{
    // Starts at -1 so that the first item may begin at row 0. QRect's bottom is its last row
    // inside: an item at 0 with height 20 ends at 19, and the next may start at 20, touching but
    // not overlapping.
    int previousBottom = -1;
    for (int i = 0; i < 3; ++i) {
        const QRadioButton* item = group.Button(i);
        const QRect box = item->geometry();
        EXPECT_EQ(box.left(), group.Button(0)->geometry().left()) << "item " << i << " out of the column";
        EXPECT_GT(box.top(), previousBottom) << "item " << i << " overlaps the one above";
        previousBottom = box.bottom();
        EXPECT_TRUE(group.rect().contains(box)) << "item " << i << " reaches outside the group";
        // The size hint counts the round mark and the caption together, so a narrower item would
        // cut its text.
        EXPECT_GE(box.width(), item->sizeHint().width())
            << "item " << i << " \"" << item->text().toStdString() << "\" needs " << item->sizeHint().width()
            << " pixels, has " << box.width();
        // The height is held against the font alone, so rows may be squeezed below their size hint
        // as long as the text still fits.
        EXPECT_GE(box.height(), QFontMetrics(item->font()).height()) << "item " << i << " is cut vertically";
    }
}

TEST_F(RadioGroup, OnlyTheSelectedItemIsATabStopAndArrowsMoveTheSelection)
{
    group.SetItemIndex(1);
    // Tab should enter the group at the selected item and leave it at the next press; with more
    // tab stops it would walk through the items one by one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((group.Button(i)->focusPolicy() & Qt::TabFocus) != 0, i == 1) << "item " << i;

    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&group)) << "the group never became active";
    group.Button(1)->setFocus();
    // Each key goes to the item that should have the focus by then: the selection runs from 1 to
    // 2, wraps to 0 and comes back to 2.
    QTest::keyClick(group.Button(1), Qt::Key_Down);
    EXPECT_EQ(group.ItemIndex(), 2);
    QTest::keyClick(group.Button(2), Qt::Key_Down);
    EXPECT_EQ(group.ItemIndex(), 0) << "Down on the last item wraps to the first";
    QTest::keyClick(group.Button(0), Qt::Key_Up);
    EXPECT_EQ(group.ItemIndex(), 2) << "Up on the first item wraps to the last";
    EXPECT_EQ(QApplication::focusWidget(), group.Button(2)) << "the focus follows the selection";
    // The tab stop has to move along with the selection, from item 1, where it began, to item 2.
    EXPECT_TRUE(group.Button(2)->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(group.Button(1)->focusPolicy() & Qt::TabFocus);
}

// ---- TImage in a TScrollBox

// A 24-bit picture whose pixel (x, y) is blue x, green y, red 7, modulo 256.
TBitmap MakeGradient(int width, int height)
{
    TBitmap picture;
    picture.Create(TPixelFormat::pf24bit, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Bytes lie blue, green, red. The cast wraps at 256: column 300 gets blue 44.
            row[3 * x] = static_cast<std::uint8_t>(x);
            row[3 * x + 1] = static_cast<std::uint8_t>(y);
            row[3 * x + 2] = 7;
        }
    }
    return picture;
}

class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.resize(300, 200);
        image = new TImage;
        // With automatic sizing on, this size lasts until a picture with pixels arrives; the size
        // steps below count on 105 by 105.
        image->setGeometry(0, 0, 105, 105);
        image->SetAutoSize(true);
        // From here on the scroll box owns the image and deletes it, which is why the fixture
        // keeps a bare pointer.
        box.setWidget(image);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box)) << "the view was never shown";
    }

    // Grabs the viewport, not the image, so coordinates count from the visible corner after
    // scrolling and the scroll bars are left out.
    QImage Shot() { return box.viewport()->grab().toImage(); }

    TScrollBox box;
    TImage* image = nullptr;
};

TEST_F(View, AutoSizeFollowsPicturesWithPixelsOnly)
{
    struct Step {
        int width, height;
        QSize expected;
    };
    // The steps run in this order on one image, and a picture without pixels keeps the size before
    // it: 0 x 50 comes after 40 x 30 and stays 40 x 30.
    const Step steps[] = {{0, 0, {105, 105}}, {40, 0, {105, 105}}, {0, 30, {105, 105}}, {40, 30, {40, 30}},
                          {0, 50, {40, 30}},  {256, 256, {256, 256}}, {1, 1, {1, 1}}};
    for (const Step& step : steps) {
        TBitmap picture;
        picture.Create(TPixelFormat::pf24bit, step.width, step.height);
        image->move(0, 0);
        image->SetPicture(picture);
        EXPECT_EQ(image->size(), step.expected)
            << "after a " << step.width << " x " << step.height << " picture: expected " << step.expected.width()
            << " x " << step.expected.height() << ", got " << image->width() << " x " << image->height();
        EXPECT_EQ(image->pos(), QPoint(0, 0)) << "the image keeps its place";
    }
}

TEST_F(View, DrawsAtNaturalSizeFromTheTopLeftWithTheBackgroundAround)
{
    image->SetPicture(MakeGradient(50, 40));
    const QImage shot = Shot();
    const QColor background = box.viewport()->palette().color(QPalette::Window);
    // QColor takes red, green, blue, so the gradient's bytes x, y, 7 read back as 7, y, x. The
    // four corners would show a shift or a scaling.
    for (const QPoint p : {QPoint(0, 0), QPoint(49, 0), QPoint(0, 39), QPoint(49, 39), QPoint(20, 10)})
        EXPECT_EQ(shot.pixelColor(p), QColor(7, p.y(), p.x())) << "picture pixel " << p.x() << ", " << p.y();
    // The first two points lie directly right of and below the 50 x 40 picture; the others are
    // well clear of it.
    for (const QPoint p : {QPoint(50, 0), QPoint(0, 40), QPoint(120, 120), QPoint(250, 150)})
        EXPECT_EQ(shot.pixelColor(p), background) << "outside the picture at " << p.x() << ", " << p.y();
}

TEST_F(View, ScrollBarsOnlyWhileThePictureOverflows)
{
    struct Case {
        int width, height;
        bool horizontal, vertical;
    };
    for (const Case c : {Case{100, 100, false, false}, Case{1000, 100, true, false}, Case{100, 700, false, true},
                         Case{1000, 700, true, true}}) {
        image->SetPicture(MakeGradient(c.width, c.height));
        // Lets pending layout events run, so the bars are read after the scroll box has taken in
        // the image's new size.
        QApplication::processEvents();
        const QScrollBar* h = box.horizontalScrollBar();
        const QScrollBar* v = box.verticalScrollBar();
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_EQ(h->isVisible(), c.horizontal) << label << ": horizontal bar";
        EXPECT_EQ(v->isVisible(), c.vertical) << label << ": vertical bar";
        if (c.horizontal) {
            // The range is the overflow past the viewport. It is taken from the viewport and not
            // from the box's 300, because a vertical bar takes some of that width.
            EXPECT_EQ(h->maximum(), c.width - box.viewport()->width()) << label;
        }
        if (c.vertical) {
            EXPECT_EQ(v->maximum(), c.height - box.viewport()->height()) << label;
        }
        EXPECT_EQ(h->singleStep(), 8) << label;
        EXPECT_EQ(v->singleStep(), 8) << label;
        // With tracking, the view moves while the slider is dragged and not just on release.
        EXPECT_TRUE(h->hasTracking() && v->hasTracking()) << label;
    }
}

TEST_F(View, HugePictureScrollsWithoutACopyOfItsPixels)
{
    TBitmap picture;
    // 20000 rows of 60000 bytes are 1.2 billion bytes, so a second copy made for painting would be
    // costly.
    picture.Create(TPixelFormat::pf24bit, 20000, 20000);
    std::uint8_t* corner = picture.ScanLine(19999) + 3 * 19999;
    corner[0] = 1;
    corner[1] = 2;
    corner[2] = 3;
    image->SetPicture(picture);
    ASSERT_EQ(image->size(), QSize(20000, 20000));

    box.horizontalScrollBar()->setValue(box.horizontalScrollBar()->maximum());
    box.verticalScrollBar()->setValue(box.verticalScrollBar()->maximum());
    const QImage shot = Shot();
    const QPoint last(box.viewport()->width() - 1, box.viewport()->height() - 1);
    EXPECT_EQ(shot.pixelColor(last), QColor(3, 2, 1)) << "the bottom-right pixel after scrolling to the end";
    // Pixels nobody wrote are expected to be black, so this neighbour shows that the marked pixel
    // is drawn once and in its place.
    EXPECT_EQ(shot.pixelColor(last - QPoint(1, 1)), QColor(0, 0, 0));
    EXPECT_TRUE(image->Picture().SharesPixelsWith(picture)) << "painting must not copy the picture";
}

TEST_F(View, KeepsItsOwnCopyOfThePicture)
{
    TBitmap picture = MakeGradient(10, 10);
    image->SetPicture(picture);
    // The two bitmaps may share pixels until one is written to, so this write has to part them.
    picture.ScanLine(0)[0] = 200;
    EXPECT_EQ(image->Picture().ScanLine(0)[0], 0) << "a write into the given picture reached the view";
    EXPECT_EQ(Shot().pixelColor(0, 0), QColor(7, 0, 0));
}

// ---- TApplication::CreateForm

int constructorsRun = 0;
// What ProbeForm::reference held while the constructor ran; afterwards there would be no telling
// when it had been set.
TForm* seenDuringConstruction = nullptr;

struct ProbeForm : TForm {
    static ProbeForm* reference;
    explicit ProbeForm(TComponent*) { seenDuringConstruction = reference; ++constructorsRun; }
};
ProbeForm* ProbeForm::reference = nullptr;

// Its constructor always throws, so CreateForm has to undo what it did before calling it.
struct FailingForm : TForm {
    static FailingForm* reference;
    explicit FailingForm(TComponent*) { throw EOutOfResources("no room"); }
};
FailingForm* FailingForm::reference = nullptr;

// Each test has an application of its own, so forms made in one do not
// become the main form of another.
class CreateForm : public ::testing::Test {
protected:
    void SetUp() override { constructorsRun = 0; }
    TApplication application;
};

TEST_F(CreateForm, StoresTheFormBeforeItsConstructorRunsAndMakesTheFirstTheMainForm)
{
    // The fixture's application has to be the global one, or the calls below would act on another.
    ASSERT_EQ(Application, &application);
    Application->CreateForm(ProbeForm::reference);
    ASSERT_NE(ProbeForm::reference, nullptr);
    EXPECT_EQ(seenDuringConstruction, ProbeForm::reference) << "the reference was not set before the constructor ran";
    EXPECT_EQ(Application->MainForm(), ProbeForm::reference);
    EXPECT_FALSE(ProbeForm::reference->isVisible()) << "a form stays hidden until the loop shows it";

    // The second call overwrites the shared reference, so the first form is kept here for the main
    // form check.
    ProbeForm* first = ProbeForm::reference;
    Application->CreateForm(ProbeForm::reference);
    EXPECT_EQ(constructorsRun, 2);
    EXPECT_EQ(Application->MainForm(), first) << "only the first form becomes the main form";
}

TEST_F(CreateForm, SetsTheReferenceBackToNullWhenTheConstructorFails)
{
    bool thrown = false;
    // Caught by hand and not with EXPECT_THROW, so that the message can be checked as well.
    try {
        Application->CreateForm(FailingForm::reference);
    } catch (const EOutOfResources& e) {
        thrown = true;
        EXPECT_EQ(e.Message(), "no room");
    }
    EXPECT_TRUE(thrown) << "the constructor's failure should pass on";
    // The reference is set before the constructor runs, so left alone it would now point at a form
    // that no longer exists.
    EXPECT_EQ(FailingForm::reference, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(CreateForm, ClosingTheMainFormRunsOnCloseThenEndsTheApplicationAndDropsLaterCommands)
{
    Application->CreateForm(ProbeForm::reference);
    std::vector<TCloseAction> proposed;
    // The handler leaves the action as it finds it, so the list records what the form proposes by
    // itself: caHide, once.
    ProbeForm::reference->OnClose = [&](TObject*, TCloseAction& action) { proposed.push_back(action); };
    auto* button = new TButton(ProbeForm::reference);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    ProbeForm::reference->show();

    // close() reports that the window did not close, yet the application is marked as ending; the
    // click below tests that mark.
    EXPECT_FALSE(ProbeForm::reference->close()) << "the main window stays up until the program ends";
    EXPECT_EQ(proposed, std::vector<TCloseAction>{caHide});
    EXPECT_TRUE(Application->Terminated());
    button->click();
    EXPECT_EQ(clicks, 0) << "no command may run once the application is ending";
}

TEST(CloseForm, CaNoneKeepsTheWindowOpen)
{
    TForm form;
    // The action is passed by reference, so the handler's choice reaches the form, which then
    // refuses to close and must not end the application.
    form.OnClose = [](TObject*, TCloseAction& action) { action = caNone; };
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(Application->Terminated());
}

}  // namespace
