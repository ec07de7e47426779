// Where the window opens: its frame wholly on the screen's available area,
// moved by the least amount and shrunk only where it is too large; a frame
// that fits stays exactly where and as large as designed.

#include "ui/FitOnScreen.h"
#include "ui/TForm.h"

#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Gives a rectangle as "x,y WxH" for failure messages, so kDesigned reads "821,129 483x426".
std::string Rect(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The designed frame: 483 x 426 at 821, 129.
const QRect kDesigned(821, 129, 483, 426);

// One row of the table: `expected` is the frame that must come back for `frame` on `available`.
// The label also becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct FitCase {
    const char* label;
    QRect frame;
    QRect available;
    QRect expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.label; }

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, BringsTheFrameOnByTheLeastChange)
{
    const FitCase& c = GetParam();
    const QRect got = FitOnScreen(c.frame, c.available);
    EXPECT_EQ(got, c.expected) << Rect(c.frame) << " on " << Rect(c.available) << ": expected " << Rect(c.expected)
                               << ", got " << Rect(got);
}

// A frame pushed back from the right or bottom ends flush with that edge: 1024 - 483 gives left
// 541, and 728 - 426 gives top 302. Areas that don't start at 0,0 check that their origin counts
// too. A frame 1200 wide on 1024 takes the full width from left 0 but keeps its top and height.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    ::testing::Values(
        FitCase{"FitsAt1920x1080", kDesigned, {0, 0, 1920, 1080}, kDesigned},
        FitCase{"TouchesTheRightAndBottomEdges", {541, 342, 483, 426}, {0, 0, 1024, 768}, {541, 342, 483, 426}},
        FitCase{"OffTheRightAt1024x768", kDesigned, {0, 0, 1024, 768}, {541, 129, 483, 426}},
        FitCase{"OffTheRightAt1280x1024", kDesigned, {0, 0, 1280, 1024}, {797, 129, 483, 426}},
        FitCase{"OffTheBottomAboveATaskbar", {100, 500, 483, 426}, {0, 0, 1024, 728}, {100, 302, 483, 426}},
        FitCase{"OffTheLeftAndTop", {-50, -20, 483, 426}, {0, 0, 1024, 768}, {0, 0, 483, 426}},
        FitCase{"UnderATopPanel", {100, 10, 483, 426}, {0, 32, 1024, 736}, {100, 32, 483, 426}},
        FitCase{"OnASecondScreenToTheRight", {1900, 129, 483, 426}, {1920, 0, 1280, 1024}, {1920, 129, 483, 426}},
        FitCase{"ScaledTwiceOn1920x1080", kDesigned, {0, 0, 960, 540}, {477, 114, 483, 426}},
        FitCase{"TooWideShrinksOnlyItsWidth", {300, 100, 1200, 426}, {0, 0, 1024, 768}, {0, 100, 1024, 426}},
        FitCase{"TooLargeEverywhere", kDesigned, {0, 24, 400, 300}, {0, 24, 400, 300}},
        FitCase{"NoAreaLeavesTheFrame", kDesigned, {}, kDesigned}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.label); });

// ---- The form applies it once, as it is first shown, on Qt's offscreen
// screen, which draws no frame.

class FirstShow : public ::testing::Test {
protected:
    void TearDown() override { form.hide(); }

    // Read at run time, so the expected values follow whatever size the offscreen screen has.
    QRect Available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // GoogleTest builds a new fixture for each test, so every test starts with a form that has not
    // been shown yet.
    TForm form;
};

TEST_F(FirstShow, BringsAFrameOffTheScreenOnto)
{
    const QRect area = Available();
    form.resize(483, 426);
    // QRect::right() is left + width - 1, hence the + 1 to get the edge itself. Only 100 of the
    // 483 pixels start on the screen.
    form.SetLeft(area.right() + 1 - 100);
    form.SetTop(129);
    form.show();
    EXPECT_EQ(form.frameGeometry(), QRect(area.right() + 1 - 483, 129, 483, 426))
        << "on " << Rect(area) << " got " << Rect(form.frameGeometry());
}

TEST_F(FirstShow, LeavesAFrameThatFitsAlone)
{
    const QRect area = Available();
    form.resize(483, 426);
    form.SetLeft(area.right() + 1 - 483);
    // Flush with both edges is the tightest position that still fits, so an error of one pixel in
    // the limit would move the frame.
    form.SetTop(area.bottom() + 1 - 426);
    form.show();
    EXPECT_EQ(form.frameGeometry(), QRect(area.right() + 1 - 483, area.bottom() + 1 - 426, 483, 426))
        << "on " << Rect(area) << " got " << Rect(form.frameGeometry());
}

TEST_F(FirstShow, ShrinksAFrameLargerThanTheScreen)
{
    const QRect area = Available();
    form.resize(area.width() + 200, area.height() + 100);
    form.SetLeft(50);
    form.SetTop(50);
    form.show();
    EXPECT_EQ(form.frameGeometry(), area) << "got " << Rect(form.frameGeometry());
}

TEST_F(FirstShow, OnlyTheFirstShowPlacesTheWindow)
{
    form.resize(483, 426);
    form.show();
    // Where the user takes the window afterwards, and a later show, are theirs.
    form.move(700, 400);
    form.hide();
    form.show();
    // The frame reaches x 1183 and y 826, so on an area that ends before either, a second
    // placement would shift it and fail this check.
    EXPECT_EQ(form.frameGeometry(), QRect(700, 400, 483, 426)) << "got " << Rect(form.frameGeometry());
}

}  // namespace
