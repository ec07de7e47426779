#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the window program's command line asks for. Nothing of it needs a
// display, so it is read before the application object is made.
struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::optional<std::string> file;  // the picture to open at start
    std::optional<std::uint64_t> maxMemory;  // --max-memory: bytes, 0 for no limit
    std::string error;                // for UsageError, what was wrong
};

// Reads the arguments after the program's name: --help (-h), --version (-V),
// --max-memory SIZE (or --max-memory=SIZE), at most one FILE, and "--"
// before a FILE that begins with "-".
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, and the line of --version ("chromaxis 0.2.0").
std::string HelpText();
std::string VersionText();
