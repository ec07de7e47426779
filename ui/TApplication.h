#pragma once

#include "Classes.h"
#include "core/Exception.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

class QApplication;

// The application object: owns the Qt application and every form made
// through CreateForm, runs the message loop and shows what escapes a command.
// One lives for the length of the program; its constructor points the
// Application global at it and its destructor tears the forms down.
// (Tests may nest a short-lived one inside.)
class TApplication : public QObject {
    Q_OBJECT

public:
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Makes the application ready for forms: the Qt application, the
    // program's icon, the stand-in for the forms' Japanese font, and a
    // settings folder of its own for what Qt would otherwise keep in the
    // user's configuration.
    void Initialize();

    const std::string& Title() const noexcept { return title_; }
    void SetTitle(const std::string& title);

    // The desktop entry the program's windows belong to, by its name
    // without ".desktop"; Wayland gives it to the windows as their app id.
    void SetDesktopFileName(const std::string& name);

    // Makes a form owned by the application and stores it in reference
    // before its constructor runs; if the constructor throws, reference is
    // set back to null and the failure passes on. The first form made is
    // the main form.
    template <class Form>
    void CreateForm(Form*& reference);

    QWidget* MainForm() const noexcept { return mainForm_; }

    // Shows the main form and runs the message loop until the application
    // is told to end.
    void Run();

    // Asks the message loop to stop; commands that would still arrive are dropped.
    void Terminate();
    bool Terminated() const noexcept { return terminated_; }

    // The standard error display, with the title as its caption. Returns
    // when the user dismisses the box; throws nothing.
    void ShowException(const Exception& exception) noexcept;

    // What the message loop does with an exception that escaped a command,
    // called from inside a catch block: an EAbort is dropped, anything else
    // is shown. Nothing is thrown out of it.
    void HandleException() noexcept;

    // Runs a control's handler the way the message loop dispatches an event:
    // whatever it throws is handled here and never reaches Qt.
    template <class Handler, class... Args>
    void Dispatch(const Handler& handler, Args&&... args) noexcept;

private:
    void AdoptForm(QWidget* form);

    int argc_ = 1;
    char programName_[10] = "chromaxis";
    char* argv_[2] = {programName_, nullptr};
    std::unique_ptr<QApplication> qtApplication_;
    // Where Qt's own user settings go for this run; removed with the application.
    std::unique_ptr<QTemporaryDir> settingsFolder_;
    std::vector<std::unique_ptr<QWidget>> forms_;  // in the order made
    QWidget* mainForm_ = nullptr;
    std::string title_;
    bool terminated_ = false;
    TApplication* previous_;  // the one Application named before, named again when this one goes
};

extern TApplication* Application;

template <class Form>
void TApplication::CreateForm(Form*& reference)
{
    // The storage comes first so that the reference holds the form while
    // its constructor runs, as a form's own code may expect.
    void* storage = ::operator new(sizeof(Form));
    reference = static_cast<Form*>(storage);
    try {
        new (storage) Form(this);
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    AdoptForm(reference);
}

template <class Handler, class... Args>
void TApplication::Dispatch(const Handler& handler, Args&&... args) noexcept
{
    if (!handler || terminated_)
        return;
    try {
        handler(std::forward<Args>(args)...);
    } catch (...) {
        HandleException();
    }
}
