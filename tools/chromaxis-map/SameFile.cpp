#include "SameFile.h"

#include "MapToolOptions.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == kStandardStream || b == kStandardStream)
        return false;
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code ec;
    const auto absoluteA = std::filesystem::absolute(a, ec).lexically_normal();
    const auto absoluteB = std::filesystem::absolute(b, ec).lexically_normal();
    return absoluteA == absoluteB;
}
