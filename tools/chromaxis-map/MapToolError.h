#pragma once

#include "QuotedName.h"

#include "core/Exception.h"

#include <cstring>
#include <ostream>
#include <string>

// A failure of the tool about one file, said as "FILE: what failed", with
// the system's reason after it when a system call failed; the name quoted
// where it holds what a terminal would act on.
class EMapTool : public Exception {
public:
    EMapTool(const std::string& file, const std::string& what, int systemError = 0)
        : Exception(QuotedName(file) + ": " + what + (systemError != 0 ? std::string(": ") + std::strerror(systemError) : std::string()))
    {
    }
};

// A command line that does not say what to do.
class EMapToolUsage : public Exception {
public:
    using Exception::Exception;
};

// Starts one of the tool's messages: every line it says begins so.
inline std::ostream& Say(std::ostream& err)
{
    return err << "chromaxis-map: ";
}
