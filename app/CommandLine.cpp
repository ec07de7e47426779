#include "CommandLine.h"

#include <utility>

namespace {

CommandLine Only(CommandLine::Action action, std::string error = {})
{
    CommandLine line;
    line.action = action;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            // The first of --help and --version wins; the rest is not read.
            return Only(CommandLine::Action::Help);
        } else if (!optionsEnded && (argument == "--version" || argument == "-V")) {
            return Only(CommandLine::Action::Version);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return Only(CommandLine::Action::UsageError, "unknown option " + argument);
        } else if (line.file) {
            return Only(CommandLine::Action::UsageError, "one FILE at most, got " + *line.file + " and " + argument);
        } else {
            line.file = argument;
        }
    }
    return line;
}

std::string HelpText()
{
    return "Usage: chromaxis [OPTION]... [FILE]\n"
           "Show how the colours of a BMP picture are distributed.\n"
           "\n"
           "Opens the Chromaxis window. With FILE, the window opens with FILE loaded,\n"
           "as \"Load\" would load it; when it cannot be loaded the window opens empty\n"
           "and one line on standard error says why.\n"
           "\n"
           "  -h, --help     show this text and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "In the window, Ctrl+O runs \"Load\", Ctrl+S runs \"Save\" and Ctrl+Q closes it;\n"
           "a BMP file dropped on the window is loaded as \"Load\" would load it.\n";
}

std::string VersionText()
{
    return std::string("chromaxis ") + CHROMAXIS_VERSION + "\n";
}
