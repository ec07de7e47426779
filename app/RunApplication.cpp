/*
 * Runs startUp and shows whatever it throws through Application, if there is one; the result is 0
 * either way.
 */
#include "app/RunApplication.h"

#include "core/Exception.h"
#include "ui/TApplication.h"

int RunApplication(const std::function<void()>& startUp)
{
    try {
        startUp();
    } catch (const Exception& exception) {
        if (Application)
            Application->ShowException(exception);
    } catch (...) {
        if (Application)
            Application->ShowException(Exception(""));
    }
    return 0;
}
