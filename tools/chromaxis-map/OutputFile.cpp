#include "OutputFile.h"

#include "Interrupt.h"
#include "MapToolError.h"
#include "MapToolOptions.h"
#include "QuotedName.h"

#include "bmp/WriteBmp.h"
#include "formats/WritePng.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace {

std::atomic<TSyncCall> syncCall{&fsync};

int Sync(int fd)
{
    return syncCall.load()(fd);
}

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

// `pattern` with its XXXXXX replaced by letters drawn at random.
std::string RandomName(const std::string& pattern)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(std::random_device{}() ^ std::hash<std::thread::id>()(std::this_thread::get_id()));
    std::string path = pattern;
    for (std::size_t i = path.size() - 6; i < path.size(); ++i)
        path[i] = kLetters[random() % (sizeof kLetters - 1)];
    return path;
}

// Gives a fresh name of `pattern` to what `make` makes there (a new file, or
// a name for one), known to the signal handler before it exists, so a signal
// can never leave it behind. `make` returns 0, or -1 with errno; on EEXIST
// another name is tried. Returns what `make` returned.
template <typename Make>
int MakeNamed(const std::string& pattern, std::string& path, int& slot, Make&& make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = RandomName(pattern);
        slot = SetPendingTemporary(path.c_str());
        if (slot < 0) {
            errno = EMFILE;
            return -1;
        }
        const int result = make(path);
        const int error = errno;
        TemporaryMade();
        if (result >= 0)
            return result;
        ClearPendingTemporary(slot);
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Makes the file of `pattern` with its XXXXXX replaced. Returns its
// descriptor, or -1 with errno.
int CreateTemporary(const std::string& pattern, std::string& path, int& slot)
{
    return MakeNamed(pattern, path, slot, [](const std::string& name) {
        return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
}

// A file with no name yet in `folder`, which a run can never leave behind,
// however it dies. Returns -1 with errno EOPNOTSUPP where the file system
// or the kernel makes none (older kernels say EISDIR or EINVAL), and where
// /proc, through which it is named once whole, is missing.
int CreateUnnamed(const std::filesystem::path& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EISDIR || errno == EINVAL)
            errno = EOPNOTSUPP;
        return -1;
    }
    if (access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// Gives the unnamed file `fd` the name `path`. Linking by the descriptor
// itself needs a privilege; through /proc it needs none.
int LinkUnnamed(int fd, const std::string& path)
{
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    return linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// Whether `path` is a link the kernel's protected_symlinks would not follow:
// one in a sticky folder that anyone may write, owned by neither the user
// nor the folder's owner, may have been put there to send the output
// somewhere else.
bool AnotherUsersSharedLink(const std::string& path)
{
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    struct stat shared {};
    if (stat(folder.empty() ? "." : folder.c_str(), &shared) != 0)
        return false;
    return (shared.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && link.st_uid != geteuid() &&
           link.st_uid != shared.st_uid;
}

// Flushes a folder's entries to the disk, so a rename in it survives a power
// cut; where the file system cannot, nothing more can be done.
void SyncFolder(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    Sync(fd);
    close(fd);
}

}  // namespace

TSyncCall SetSyncCall(TSyncCall sync) noexcept
{
    return syncCall.exchange(sync);
}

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
    // Checked before the link is followed, here or by the kernel.
    if (AnotherUsersSharedLink(path))
        throw EMapTool(path, "not following another user's link in a shared folder");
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
    // Written in place: the file stays the one it was, with its owner, mode
    // and links. Emptied only once it is locked, so another run writing it in
    // place at the same time ends first and the two never interleave; the
    // lock goes when the file is closed. Where the file system has no locks
    // it is written without one.
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw EMapTool(path_, "cannot be replaced", errno);
    int locked = 0;
    do
        locked = flock(fd_, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL)
        throw EMapTool(path_, "cannot be replaced", errno);
    if (ftruncate(fd_, 0) != 0)
        throw EMapTool(path_, "cannot be replaced", errno);
}

bool TOutputFile::OpenTemporary(const struct stat& replaced, bool exists)
{
    // More names for one file: a new file would part them.
    if (exists && replaced.st_nlink > 1)
        return false;
    // Unnamed while it is written, so even a run killed outright leaves
    // nothing; else a hidden file beside the target, which the signal
    // handler removes.
    const TInterruptsHeld held;
    std::string pattern;
    int slot = -1;
    int fd = CreateUnnamed(std::filesystem::path(target_).parent_path());
    const bool unnamed = fd >= 0;
    if (!unnamed && errno == EOPNOTSUPP)
        fd = CreateTemporary(TemporaryPattern(target_), pattern, slot);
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
        if (!unnamed) {
            unlink(pattern.c_str());
            ClearPendingTemporary(slot);
        }
        close(fd);
        return false;
    }
    fd_ = fd;
    unnamed_ = unnamed;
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
    if (regular_ && Sync(fd) != 0 && errno != EINVAL) {
        const int error = errno;
        close(fd);
        throw EMapTool(path_, "write error", error);
    }
    // A name cannot be linked over another, so the whole file first gets a
    // hidden name of its own, which rename then puts over the target as
    // with a named temporary file: the target is the old file or the new
    // one, never missing. The hidden name lasts only until the rename.
    if (unnamed_) {
        const TInterruptsHeld held;
        const int linked = MakeNamed(TemporaryPattern(target_), temporary_, slot_,
                                     [fd](const std::string& name) { return LinkUnnamed(fd, name); });
        if (linked != 0) {
            const int error = errno;
            temporary_.clear();
            close(fd);
            throw EMapTool(path_, "cannot be created", error);
        }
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
