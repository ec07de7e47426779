/*
 * Runs RunApplication on a start-up sequence whose main form throws what the current row asks,
 * then checks the return value, the error boxes and whether the form reference was set. A row's
 * callable goes into constructorThrows, which the form's constructor calls, so it must be in place
 * before CreateForm runs. The watcher is made before the application and outlives it, and its
 * boxes are compared once the application is gone.
 */
#include "app/RunApplication.h"

#include "UiTestSupport.h"
#include "core/Exception.h"
#include "ui/TForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A main form whose constructor does what the row asks.
std::function<void()> constructorThrows;

struct StartUpForm : TForm {
    static StartUpForm* reference;
    explicit StartUpForm(TComponent*) { constructorThrows(); }
};
StartUpForm* StartUpForm::reference = nullptr;

struct GuardCase {
    const char* label;
    std::function<void()> fail;
    std::vector<std::string> texts;  // the error boxes expected, in order
    bool formMade;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.label; }

class TopLevelGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(TopLevelGuard, ShowsWhatStartUpThrowsAndReturnsZero)
{
    const GuardCase& c = GetParam();
    constructorThrows = c.fail;
    // The reference is static and outlives a row, so a pointer left by an earlier row could pass
    // for a form made in this one.
    StartUpForm::reference = nullptr;
    ErrorBoxWatcher watcher;
    // Starts at -1 so that a value never assigned cannot pass for the expected 0.
    int exitCode = -1;
    {
        // The program's own application object, nested in the test program's.
        TApplication application;
        exitCode = RunApplication([] {
            Application->Initialize();
            Application->SetTitle("Chromaxis");
            Application->CreateForm(StartUpForm::reference);
            Application->Terminate();  // so that Run returns at once when the form is made
            Application->Run();
        });
        EXPECT_EQ(StartUpForm::reference != nullptr, c.formMade) << "form reference " << StartUpForm::reference;
    }

    EXPECT_EQ(exitCode, 0);
    std::vector<std::string> texts;
    for (const SeenBox& box : watcher.Boxes()) {
        texts.push_back(box.text);
        EXPECT_EQ(box.caption, "Chromaxis") << "the box's caption is the application title";
    }
    EXPECT_EQ(texts, c.texts) << "saw " << Describe(watcher.Boxes());
}

// An empty list expects no box, while {""} expects one box without text, as for the runtime_error
// and the int. The texts of the other two gain a full stop: "Out of memory" is shown as "Out of
// memory."
INSTANTIATE_TEST_SUITE_P(
    StartUp, TopLevelGuard,
    ::testing::Values(GuardCase{"NothingThrown", [] {}, {}, true},
                      GuardCase{"ExceptionIsShown", [] { throw EOutOfResources("Out of memory"); },
                                {"Out of memory."}, false},
                      GuardCase{"EAbortIsShownToo", [] { throw EAbort("Operation aborted"); },
                                {"Operation aborted."}, false},
                      GuardCase{"StdExceptionShowsEmpty", [] { throw std::runtime_error("lost"); }, {""}, false},
                      GuardCase{"AnythingElseShowsEmpty", [] { throw 42; }, {""}, false}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.label); });

}  // namespace
