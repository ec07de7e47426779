// The file named on the command line: the window is shown and painted
// before the picture is read, and the wait cursor shown during the read
// goes away however the read ends.

#include "MainformTestSupport.h"
#include "app/OpenAtStart.h"

#include <QCursor>
#include <QWindow>

#include <sstream>

namespace {

// The cursor the application shows over all its windows, or "none".
std::string OverrideCursor()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? std::to_string(cursor->shape()) : "none";
}

class OpenAtStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteWholeFile(picture, Bmp24({{0x0A141E, 0x326496}, {0xFF0000, 0x000000}}).Build());
        WriteWholeFile(damaged, {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    void TearDown() override
    {
        TCloseAction action = caHide;
        form.FormClose(&form, action);
    }

    TTempDir dir;
    const std::string picture = dir / "picture.bmp";
    const std::string damaged = dir / "damaged.bmp";
    TForm1 form{Application};  // hidden, as the entry makes it
};

TEST_F(OpenAtStartTest, ShowsTheWindowAndLoadsThePicture)
{
    ASSERT_FALSE(form.isVisible());
    std::ostringstream errors;
    OpenAtStart(form, picture, errors);

    EXPECT_TRUE(form.isVisible()) << "the window is up once the file is read";
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_TRUE(form.windowHandle()->isExposed()) << "the window system shows it";
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(PictureText(form.Image->Picture()), PictureText(*TForm1Access::Source(form)));
    EXPECT_EQ(form.Image->size(), QSize(2, 2)) << "the view shows the 2 x 2 picture";
}

struct CursorCase {
    const char* label;
    bool loads;
    bool cursorBefore;  // a cursor of the caller's own already overrides
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.label; }

class OpenAtStartCursor : public OpenAtStartTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(OpenAtStartCursor, PutsTheCursorBackAsItWas)
{
    const CursorCase& c = GetParam();
    if (c.cursorBefore)
        QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    const std::string before = OverrideCursor();
    std::ostringstream errors;
    OpenAtStart(form, c.loads ? picture : damaged, errors);
    const std::string after = OverrideCursor();
    if (c.cursorBefore)
        QApplication::restoreOverrideCursor();

    EXPECT_EQ(after, before) << "expected the cursor from before the load";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a cursor is left over";
    EXPECT_EQ(form.Image->Picture().Empty(), !c.loads) << "errors: " << errors.str();
    EXPECT_EQ(errors.str().empty(), c.loads) << "errors: " << errors.str();
}

INSTANTIATE_TEST_SUITE_P(Loads, OpenAtStartCursor,
                         ::testing::Values(CursorCase{"Loaded", true, false}, CursorCase{"Failed", false, false},
                                           CursorCase{"LoadedUnderAnotherCursor", true, true},
                                           CursorCase{"FailedUnderAnotherCursor", false, true}),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.label); });

}  // namespace
