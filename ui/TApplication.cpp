#include "TApplication.h"

#include "ErrorDisplay.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QSettings>

#include <cstdio>

TApplication* Application = nullptr;

namespace {

// The forms ask for the Windows font by name; where it is missing, the
// installed Japanese proportional Gothic stands in so every caption renders.
constexpr const char* kFormFontName = "ＭＳ Ｐゴシック";
constexpr const char* kFormFontStandIns[] = {"IPAPGothic", "Noto Sans CJK JP"};

// The program's icon, compiled into the program itself where it has one.
constexpr const char* kIconResource = ":/MAINICON.xpm";

}  // namespace

TApplication::TApplication() : previous_(Application)
{
    Application = this;
}

TApplication::~TApplication()
{
    // Newest first, and all of them before the Qt application goes.
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
    qtApplication_.reset();
    if (Application == this)
        Application = previous_;
}

void TApplication::Initialize()
{
    if (!QApplication::instance())
        qtApplication_ = std::make_unique<QApplication>(argc_, argv_);
    // Closing the main form ends the loop through Terminate, not Qt's own rule.
    QApplication::setQuitOnLastWindowClosed(false);

    // The file dialogs remember folders and history in Qt's user settings;
    // the program keeps nothing between runs, so that memory lives in a
    // folder that goes away with the application. Set before any dialog
    // exists, since a dialog reads its settings as it is made.
    settingsFolder_ = std::make_unique<QTemporaryDir>();
    // Without a temporary folder, a path no folder can have keeps nothing at all.
    const QString settingsPath =
        settingsFolder_->isValid() ? settingsFolder_->path() : QStringLiteral("/dev/null/chromaxis");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsPath);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsPath);

    QStringList standIns;
    for (const char* name : kFormFontStandIns)
        standIns << QString::fromUtf8(name);
    QFont::insertSubstitutions(QString::fromUtf8(kFormFontName), standIns);

    if (QFile::exists(QString::fromUtf8(kIconResource)))
        QApplication::setWindowIcon(QIcon(QString::fromUtf8(kIconResource)));
}

void TApplication::SetTitle(const std::string& title)
{
    title_ = title;
    // The name the desktop knows the program by; the window keeps its own caption.
    QCoreApplication::setApplicationName(QString::fromStdString(title));
}

void TApplication::SetDesktopFileName(const std::string& name)
{
    QGuiApplication::setDesktopFileName(QString::fromStdString(name));
}

void TApplication::AdoptForm(QWidget* form)
{
    forms_.emplace_back(form);
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::Run()
{
    if (!mainForm_ || terminated_)
        return;
    mainForm_->show();
    QApplication::exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::quit();
}

void TApplication::ShowException(const Exception& exception) noexcept
{
    if (!QApplication::instance()) {
        // Nothing can be shown before the application is initialised.
        std::fprintf(stderr, "%s\n", ErrorBoxText(exception.Message()).c_str());
        return;
    }
    try {
        ShowErrorBox(exception.Message(), title_);
    } catch (...) {
        // The box itself could not be made (no memory left); there is no one
        // else to tell.
    }
}

void TApplication::HandleException() noexcept
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    try {
        throw;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowException(Exception(e.what()));
    } catch (...) {
        ShowException(Exception(""));
    }
}
