/*
 * Turns the arguments into a CommandLine and supplies the help and version texts. One pass from
 * left to right keeps two flags, one for a size still awaited and one for options ended by "--".
 * The first help, version or error ends the pass through Only; otherwise the file and limit
 * gathered come back with Action::Run.
 */
#include "CommandLine.h"

#include "core/MemoryBudget.h"

#include <utility>

namespace {

// A result with nothing but the action and error: a file or limit read earlier is dropped.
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
    bool sizeNext = false;
    for (const std::string& argument : arguments) {
        // After "--" even "--max-memory=1G" is a file name.
        const bool inlineSize = !optionsEnded && argument.starts_with("--max-memory=");
        // Tested before the other options, so the argument after a bare --max-memory is taken as
        // its value even when it is "--" or "--help".
        if (sizeNext || inlineSize) {
            const std::string value = inlineSize ? argument.substr(argument.find('=') + 1) : argument;
            sizeNext = false;
            // Given twice, the later size replaces the earlier one.
            line.maxMemory = ParseMemorySize(value);
            if (!line.maxMemory)
                return Only(CommandLine::Action::UsageError,
                            "--max-memory wants a size in bytes, with K, M or G after it, not '" + value + "'");
        } else if (!optionsEnded && argument == "--max-memory") {
            sizeNext = true;
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            // The first of --help and --version wins; the rest is not read.
            return Only(CommandLine::Action::Help);
        } else if (!optionsEnded && (argument == "--version" || argument == "-V")) {
            return Only(CommandLine::Action::Version);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" or an empty argument does not come here but counts as a file name.
            return Only(CommandLine::Action::UsageError, "unknown option " + argument);
        } else if (line.file) {
            return Only(CommandLine::Action::UsageError, "one FILE at most, got " + *line.file + " and " + argument);
        } else {
            line.file = argument;
        }
    }
    // The list ended while the size was still awaited.
    if (sizeNext)
        return Only(CommandLine::Action::UsageError, "--max-memory needs a value");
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
           "  --max-memory SIZE  refuse pictures whose reading would hold more than\n"
           "                     SIZE bytes besides the picture itself (a WebP\n"
           "                     canvas, progressive JPEG coefficients, a TIFF\n"
           "                     strip); K, M, G suffixes; the default is 512M;\n"
           "                     0 lifts the limit\n"
           "  -h, --help         show this text and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "In the window, Ctrl+O runs \"Load\", Ctrl+S runs \"Save\" and Ctrl+Q closes it;\n"
           "a BMP file dropped on the window is loaded as \"Load\" would load it.\n";
}

std::string VersionText()
{
    return std::string("chromaxis ") + CHROMAXIS_VERSION + "\n";
}
