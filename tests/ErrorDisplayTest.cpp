/*
 * Checks the text and the look of the error box. The first group calls ErrorBoxText alone and
 * settles when a full stop is added; the second raises exceptions through Application and looks at
 * the message box that a watcher saw and answered. The last test changes the title that all boxes
 * take as their caption.
 */
#include "ui/ErrorDisplay.h"

#include "UiTestSupport.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

namespace {

struct FullStopCase {
    const char* label;
    std::string message;
    std::string shown;
};

// GoogleTest finds this by the type of the argument and prints the label, where it would otherwise
// dump the struct's bytes.
void PrintTo(const FullStopCase& c, std::ostream* os) { *os << c.label; }

class FullStopRule : public ::testing::TestWithParam<FullStopCase> {};

// What counts is the order of characters, not whether the message ends a sentence. Space, "!", ","
// and "-" sort before "." and stay as they are, while ":" and "/" sort after it and get a stop. So
// does the ideographic full stop, which ends up with two.
TEST_P(FullStopRule, AddsAStopOnlyAfterACharacterThatSortsAfterIt)
{
    const FullStopCase& c = GetParam();
    EXPECT_EQ(ErrorBoxText(c.message), c.shown) << "message \"" << c.message << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FullStopRule,
    ::testing::Values(
        FullStopCase{"Empty", "", ""},
        FullStopCase{"EndsInLetter", "Disk full", "Disk full."},
        FullStopCase{"EndsInDigit", "Error 42", "Error 42."},
        FullStopCase{"EndsInColon", "Reason:", "Reason:."},
        FullStopCase{"EndsInSlash", "a/b/", "a/b/."},  // "/" is the character right after "."
        FullStopCase{"EndsInFullStop", "Done.", "Done."},
        FullStopCase{"EndsInExclamation", "Stop!", "Stop!"},
        FullStopCase{"EndsInSpace", "Trailing ", "Trailing "},
        FullStopCase{"EndsInLineBreak", "Line\n", "Line\n"},
        FullStopCase{"EndsInComma", "List,", "List,"},
        FullStopCase{"EndsInHyphen", "Dash-", "Dash-"},
        FullStopCase{"OnlyAFullStop", ".", "."},
        FullStopCase{"EndsInKana", "スキャンライン のインデックスが範囲を越えました",
                     "スキャンライン のインデックスが範囲を越えました."},
        FullStopCase{"EndsInIdeographicFullStop", "終わり。", "終わり。."},
        FullStopCase{"EndsInAccentedLetter", "café", "café."}),
    [](const ::testing::TestParamInfo<FullStopCase>& info) { return std::string(info.param.label); });

struct BoxCase {
    const char* label;
    std::string message;
    std::string text;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.label; }

class StandardErrorDisplay : public ::testing::TestWithParam<BoxCase> {};

TEST_P(StandardErrorDisplay, ShowsOneModalCriticalBoxCaptionedWithTheTitle)
{
    const BoxCase& c = GetParam();
    // The box is modal and opens inside ShowException, so the watcher has to be in place first to
    // answer it, or the call would not return.
    ErrorBoxWatcher watcher;
    Application->ShowException(Exception(c.message));

    ASSERT_EQ(watcher.Boxes().size(), 1u) << "expected one box, saw " << Describe(watcher.Boxes());
    const SeenBox& box = watcher.Boxes().front();
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, "Chromaxis");
    EXPECT_EQ(box.icon, QMessageBox::Critical) << "expected the critical icon";
    EXPECT_EQ(box.buttons, std::vector<QMessageBox::StandardButton>{QMessageBox::Ok}) << "expected one OK button";
    EXPECT_TRUE(box.applicationModal) << "expected the box to block every other window";
    EXPECT_TRUE(box.activeModal) << "expected the box to be the active modal window";
    // The message may hold file names or other text with "<" in it, which Qt could otherwise take
    // for rich text; the Markup case tries this.
    EXPECT_TRUE(box.plainText) << "expected the message shown as plain text, never as markup";
}

INSTANTIATE_TEST_SUITE_P(
    Messages, StandardErrorDisplay,
    ::testing::Values(BoxCase{"Letter", "Cannot open", "Cannot open."},
                      BoxCase{"Empty", "", ""},
                      BoxCase{"Japanese", "システム リソースが足りません", "システム リソースが足りません."},
                      BoxCase{"Markup", "<b>x</b> & y", "<b>x</b> & y."}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.label); });

TEST(StandardErrorDisplayCaption, FollowsTheCurrentTitle)
{
    Application->SetTitle("Other");
    ErrorBoxWatcher watcher;
    Application->ShowException(Exception("x"));
    // The title belongs to the one Application that the tests share. It is put back before the
    // assertion, which would leave the test early and pass "Other" on to later ones.
    Application->SetTitle("Chromaxis");
    ASSERT_EQ(watcher.Boxes().size(), 1u) << Describe(watcher.Boxes());
    EXPECT_EQ(watcher.Boxes().front().caption, "Other");
}

}  // namespace
