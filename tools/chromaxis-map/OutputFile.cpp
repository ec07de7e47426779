#include "OutputFile.h"

#include "Interrupt.h"
#include "MapToolError.h"
#include "MapToolOptions.h"
#include "QuotedName.h"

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
#include <random>
#include <thread>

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
// stat says, or what a new file would be; `exists` whether there is one.
bool WrittenInPlace(const std::string& path, struct stat& status, bool& exists)
{
    exists = false;
    if (path == kStandardStream)
        return true;
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT)
            throw EMapTool(path, "cannot be created", errno);
        // A link to nothing would be replaced by a file, and the link lost.
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            throw EMapTool(path, "not writing through dangling symlink");
        status.st_mode = S_IFREG | CreationMode();
        return false;
    }
    exists = true;
    return !S_ISREG(status.st_mode);
}

// The hidden temporary name beside `target`, never longer than a name the
// folder takes: a long name is cut, the random part kept.
std::string TemporaryPattern(const std::filesystem::path& target)
{
    constexpr std::size_t kAdded = 8;  // the leading dot and ".XXXXXX"
    std::string name = target.filename().string();
    const std::filesystem::path folder = target.parent_path();
    long most = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (most <= 0)
        most = NAME_MAX;
    if (name.size() + kAdded > static_cast<std::size_t>(most))
        name.resize(static_cast<std::size_t>(most) - kAdded);
    return (folder / ("." + name + ".XXXXXX")).string();
}

// Makes the file of `pattern` with its XXXXXX replaced, known to the signal
// handler before it exists, so a signal can never leave it behind. Returns
// its descriptor, or -1 with errno.
int CreateTemporary(const std::string& pattern, std::string& path, int& slot)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(std::random_device{}() ^ std::hash<std::thread::id>()(std::this_thread::get_id()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = pattern;
        for (std::size_t i = path.size() - 6; i < path.size(); ++i)
            path[i] = kLetters[random() % (sizeof kLetters - 1)];
        slot = SetPendingTemporary(path.c_str());
        if (slot < 0) {
            errno = EMFILE;
            return -1;
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int error = errno;
        TemporaryMade();
        if (fd >= 0)
            return fd;
        ClearPendingTemporary(slot);
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Flushes a folder's entries to the disk, so a rename in it survives a power
// cut; where the file system cannot, nothing more can be done.
void SyncFolder(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool TOutputFile::Replaces(const std::string& path)
{
    struct stat status {};
    bool exists = false;
    try {
        return !WrittenInPlace(path, status, exists);
    } catch (const EMapTool&) {
        return false;  // the constructor says why
    }
}

std::string ShownName(const std::string& path, bool output)
{
    if (path == kStandardStream)
        return output ? "standard output" : "standard input";
    return QuotedName(path);
}

TOutputFile::TOutputFile(const std::string& path) : path_(ShownName(path, true)), target_(path)
{
    if (path == kStandardStream) {
        fd_ = STDOUT_FILENO;
        ownsDescriptor_ = false;
        return;
    }
    struct stat status {};
    bool exists = false;
    if (WrittenInPlace(path, status, exists)) {
        try {
            fd_ = OpenBmpTarget(path);
        } catch (const EBmpFCreateError& e) {
            throw EMapTool(path_, "cannot be created", e.SystemError());
        }
        return;
    }
    regular_ = true;
    // A link to a regular file: the file is replaced, the link stays.
    if (exists)
        if (char resolved[PATH_MAX]; realpath(path.c_str(), resolved) != nullptr)
            target_ = resolved;
    // The system's own answer, root's rights included.
    if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        throw EMapTool(path_, "cannot be replaced", errno);
    if (OpenTemporary(status, exists))
        return;
    // Written in place: the file stays the one it was, with its owner, mode and links.
    fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw EMapTool(path_, "cannot be replaced", errno);
}

bool TOutputFile::OpenTemporary(const struct stat& replaced, bool exists)
{
    // More names for one file: a new file would part them.
    if (exists && replaced.st_nlink > 1)
        return false;
    const TInterruptsHeld held;
    std::string pattern;
    int slot = -1;
    const int fd = CreateTemporary(TemporaryPattern(target_), pattern, slot);
    if (fd < 0) {
        // A folder that takes no new file still lets a writable file in it be updated.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return false;
        throw EMapTool(path_, "cannot be created", errno);
    }
    // The owner and group of the file replaced; where they cannot be given, the
    // file is written in place instead. Changing the owner drops setuid and
    // setgid, so the mode is set after it.
    const bool kept = !exists || (replaced.st_uid == geteuid() && replaced.st_gid == getegid()) ||
                      fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
    if (!kept || fchmod(fd, replaced.st_mode & 07777) != 0) {
        unlink(pattern.c_str());
        ClearPendingTemporary(slot);
        close(fd);
        return false;
    }
    fd_ = fd;
    temporary_ = pattern;
    slot_ = slot;
    return true;
}

TOutputFile::~TOutputFile()
{
    if (!temporary_.empty()) {
        const TInterruptsHeld held;
        unlink(temporary_.c_str());
        ClearPendingTemporary(slot_);
    }
    if (fd_ >= 0 && ownsDescriptor_)
        close(fd_);
}

void TOutputFile::Commit()
{
    const int fd = fd_;
    fd_ = -1;
    // On the disk before it takes the target's name, so a power cut leaves
    // the old file or the new one, whole.
    if (regular_ && fsync(fd) != 0 && errno != EINVAL) {
        const int error = errno;
        close(fd);
        throw EMapTool(path_, "write error", error);
    }
    // A write error some file systems report only on closing is a write error.
    if (ownsDescriptor_ && close(fd) != 0 && errno != EINTR)
        throw EMapTool(path_, "write error", errno);
    if (temporary_.empty())
        return;
    {
        const TInterruptsHeld held;
        if (rename(temporary_.c_str(), target_.c_str()) != 0)
            throw EMapTool(path_, "cannot be created", errno);
        temporary_.clear();
        ClearPendingTemporary(slot_);
    }
    SyncFolder(target_);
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
