#include "Interrupt.h"
#include "MapTool.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    InstallInterruptCleanup();
    return RunMapTool(std::vector<std::string>(argv + 1, argv + argc), {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
