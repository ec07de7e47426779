#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// chromaxis-map: distribution maps of BMP files from the command line, made
// with the same reader, analysis and writer as the window program.
struct MapToolStreams {
    std::ostream& out;
    std::ostream& err;
    bool showProgress = false;  // stderr is a terminal
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs the tool on the arguments after the program name; returns the exit status.
int RunMapTool(const std::vector<std::string>& args, MapToolStreams streams);
