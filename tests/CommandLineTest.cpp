/*
 * Runs ParseCommandLine over a table of argument lists and compares the action, file, error text
 * and memory limit it gives. One parameterised test body serves the whole table; a separate test
 * looks at the help and version texts.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

struct CommandLineCase {
    // Without the program's own name, so an empty list is a plain start.
    std::vector<std::string> arguments;
    Action action;
    std::optional<std::string> file;
    std::string error;
    // No value means the option was not given, which differs from 0, the result of --max-memory=0.
    std::optional<std::uint64_t> maxMemory = std::nullopt;
};

// GoogleTest calls this to print a failing case; the quotes show where an argument with spaces
// begins and ends.
void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << "chromaxis";
    for (const std::string& argument : c.arguments)
        *os << " '" << argument << "'";
}

class ParseCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseCommandLineTest, ReadsTheArguments)
{
    const CommandLineCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.arguments);
    // Compared as ints so that a mismatch prints as two numbers.
    EXPECT_EQ(static_cast<int>(line.action), static_cast<int>(c.action));
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(line.error, c.error);
    EXPECT_EQ(line.maxMemory, c.maxMemory);
}

// Rules the table fixes: --version wins over a file before it and an unknown option after it, and
// leaves the file unset. After -- a word is a file name even if it looks like an option.
// --max-memory takes the next word as its value, so --help there is a bad size, and 1G is 2 to the
// 30th, 1073741824 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, Action::Run, std::nullopt, ""},
        CommandLineCase{{"photo.bmp"}, Action::Run, "photo.bmp", ""},
        CommandLineCase{{"/a folder/ä.bmp"}, Action::Run, "/a folder/ä.bmp", ""},
        CommandLineCase{{"-"}, Action::Run, "-", ""},  // a name like any other
        CommandLineCase{{"--", "-photo.bmp"}, Action::Run, "-photo.bmp", ""},
        CommandLineCase{{"--", "--help"}, Action::Run, "--help", ""},
        CommandLineCase{{"--help"}, Action::Help, std::nullopt, ""},
        CommandLineCase{{"-h"}, Action::Help, std::nullopt, ""},
        CommandLineCase{{"--version"}, Action::Version, std::nullopt, ""},
        CommandLineCase{{"-V"}, Action::Version, std::nullopt, ""},
        CommandLineCase{{"photo.bmp", "--version"}, Action::Version, std::nullopt, ""},
        CommandLineCase{{"--version", "--bogus"}, Action::Version, std::nullopt, ""},
        CommandLineCase{{"--bogus"}, Action::UsageError, std::nullopt, "unknown option --bogus"},
        CommandLineCase{{"-platform", "xcb"}, Action::UsageError, std::nullopt, "unknown option -platform"},
        CommandLineCase{{"a.bmp", "b.bmp"}, Action::UsageError, std::nullopt, "one FILE at most, got a.bmp and b.bmp"},
        CommandLineCase{{"--max-memory", "1G", "a.jpg"}, Action::Run, "a.jpg", "", std::uint64_t{1} << 30},
        CommandLineCase{{"a.jpg", "--max-memory=0"}, Action::Run, "a.jpg", "", 0},
        CommandLineCase{{"--max-memory", "--help"}, Action::UsageError, std::nullopt,
                        "--max-memory wants a size in bytes, with K, M or G after it, not '--help'"},
        CommandLineCase{{"--max-memory"}, Action::UsageError, std::nullopt, "--max-memory needs a value"},
        CommandLineCase{{"--", "--max-memory=1G"}, Action::Run, "--max-memory=1G", ""}));

TEST(CommandLineTexts, HelpNamesEveryOptionAndVersionIsNameAndVersion)
{
    const std::string help = HelpText();
    for (const char* option : {"--help", "--version", "--max-memory", "FILE", "Ctrl+O", "Ctrl+S", "Ctrl+Q"})
        EXPECT_NE(help.find(option), std::string::npos) << "--help says nothing of " << option;
    // CHROMAXIS_VERSION has to be a string literal, since it is joined to its neighbours at
    // compile time.
    EXPECT_EQ(VersionText(), "chromaxis " CHROMAXIS_VERSION "\n");
}

}  // namespace
