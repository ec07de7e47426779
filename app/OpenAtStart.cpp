/*
 * Puts the form on screen, then loads one picture into it, turning whatever the load throws into a
 * single line on errors instead of passing it on.
 */
#include "OpenAtStart.h"

#include "Mainform.h"
#include "core/Exception.h"
#include "ui/BusyCursor.h"
#include "ui/ShowAtOnce.h"

#include <exception>
#include <ostream>

void OpenAtStart(TForm1& form, const std::string& path, std::ostream& errors)
{
    // A large picture takes seconds to read: the window is up meanwhile.
    ShowAtOnce(form);
    std::string reason;
    try {
        const BusyCursor busy;
        form.LoadFile(path);
        return;
    } catch (const Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    // Empty when the thrown object was of neither type or carried no text.
    if (reason.empty())
        reason = "cannot be loaded";
    errors << "chromaxis: " << path << ": " << reason << std::endl;
}
