#pragma once

#include "QuotedName.h"

#include "core/Exception.h"

#include <cstring>
#include <exception>
#include <functional>
#include <iosfwd>
#include <ostream>
#include <string>

// A failure the tool itself finds about one file, said as "FILE: what
// failed", with the system's reason after it when a system call failed; the
// name quoted where it holds what a terminal would act on.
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

// Which file a step's failure is about, named as messages show it: the input
// it reads, or the output it writes. With both, a BMP file is copied to a BMP
// file a few rows at a time: what writing does (a write error, the memory to
// lay the output out) is the output's, the rest the input's.
struct TFailurePlace {
    std::string input;
    std::string output;

    static TFailurePlace Reading(const std::string& input);
    static TFailurePlace Writing(const std::string& output);
    static TFailurePlace Copying(const std::string& input, const std::string& output);
};

// The tool's one formatter: `failure` said as "FILE: reason" for `place`,
// the reason as the reader or writer gave it. An input over its budget is
// told which option changes that; refused memory is "out of memory" for an
// input and a layout failure for an output. EMapTool, and a stream's second
// picture, name their file already.
std::string FailureText(std::exception_ptr failure, const TFailurePlace& place);

// Runs a step; its failure, if any, is said once on `err` as
// "chromaxis-map: FILE: reason". Whether it was done.
bool Attempt(std::ostream& err, const TFailurePlace& place, const std::function<void()>& step);
