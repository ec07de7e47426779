#include "OutputFile.h"

#include "Interrupt.h"
#include "MapToolError.h"
#include "MapToolOptions.h"

#include "bmp/WriteBmp.h"
#include "formats/WritePng.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {

// Mode bits a newly created file would get.
mode_t CreationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// How PATH is written: straight into it (standard output, a device, a
// FIFO), or through a temporary file renamed over it. `status` is what
// stat says, or what a new file would be.
bool WrittenInPlace(const std::string& path, struct stat& status)
{
    if (path == kStandardStream)
        return true;
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            throw EMapTool(path, "cannot be created", errno);
        status.st_mode = S_IFREG | CreationMode();
        return false;
    }
    return !S_ISREG(status.st_mode);
}

}  // namespace

bool TOutputFile::Replaces(const std::string& path)
{
    struct stat status {};
    try {
        return !WrittenInPlace(path, status);
    } catch (const EMapTool&) {
        return false;  // the constructor says why
    }
}

std::string ShownName(const std::string& path, bool output)
{
    if (path == kStandardStream)
        return output ? "standard output" : "standard input";
    return path;
}

TOutputFile::TOutputFile(const std::string& path) : path_(path), target_(path)
{
    if (path == kStandardStream) {
        fd_ = STDOUT_FILENO;
        ownsDescriptor_ = false;
        return;
    }
    struct stat status {};
    if (WrittenInPlace(path, status)) {
        try {
            fd_ = OpenBmpTarget(path);
        } catch (const EBmpFCreateError& e) {
            throw EMapTool(path, "cannot be created", e.SystemError());
        }
        return;
    }
    // A link to a regular file: the file is replaced, the link stays.
    if (char resolved[PATH_MAX]; realpath(path.c_str(), resolved) != nullptr)
        target_ = resolved;

    const std::filesystem::path target(target_);
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (target.parent_path() / hidden).string();
    const TInterruptsHeld held;
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw EMapTool(path, "cannot be created", errno);
    temporary_ = pattern;
    SetPendingTemporary(temporary_.c_str());
    // As the file it replaces, or as a new file would be.
    fchmod(fd_, status.st_mode & 07777);
}

TOutputFile::~TOutputFile()
{
    if (!temporary_.empty()) {
        const TInterruptsHeld held;
        unlink(temporary_.c_str());
        ClearPendingTemporary();
    }
    if (fd_ >= 0 && ownsDescriptor_)
        close(fd_);
}

void TOutputFile::Commit()
{
    const int fd = fd_;
    fd_ = -1;
    // A write error some file systems report only on closing is a write error.
    if (ownsDescriptor_ && close(fd) != 0 && errno != EINTR)
        throw EMapTool(path_, "write error", errno);
    if (temporary_.empty())
        return;
    const TInterruptsHeld held;
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
        throw EMapTool(path_, "cannot be created", errno);
    temporary_.clear();
    ClearPendingTemporary();
}

bool NamesPng(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".png";
}

void WritePicture(const std::string& path, const TBitmap& picture)
{
    if (NamesPng(path))
        WriteOutput(path, [&](int fd) { WritePng(picture, fd); });
    else
        WriteOutput(path, [&](int fd) { WriteBmp(picture, fd); });
}
