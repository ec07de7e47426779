/*
 * Runs the map tool on the arguments, its output passing through a checked buffer.
 */
#include "CheckedOutput.h"
#include "Interrupt.h"
#include "MapTool.h"
#include "MapToolError.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    KeepStandardDescriptors();
    std::ios::sync_with_stdio(false);
    InstallInterruptCleanup();
    TCheckedOutput standardOutput(STDOUT_FILENO);
    std::ostream out(&standardOutput);
    int status = RunMapTool(std::vector<std::string>(argv + 1, argv + argc), {out, std::cerr, isatty(STDERR_FILENO) == 1});
    // Finish comes before the status is returned, so a failed write makes even a successful run
    // exit with 1.
    if (const int error = standardOutput.Finish(); error != 0) {
        Say(std::cerr) << "standard output: write error: " << std::strerror(error) << '\n';
        status = 1;
    }
    return status;
}
