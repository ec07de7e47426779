#include "BmpByteSource.h"

#include "core/Exception.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void FailToOpen(const std::string& reason)
{
    throw EFOpenError("cannot be opened: " + reason);
}

}  // namespace

std::size_t TMemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
{
    if (offset >= bytes_.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

TFileSource::TFileSource(const std::string& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        FailToOpen(std::strerror(errno));
    try {
        struct stat status {};
        if (fstat(fd_, &status) != 0)
            FailToOpen(std::strerror(errno));
        if (S_ISDIR(status.st_mode))
            FailToOpen("it is a folder");
        if (!S_ISREG(status.st_mode))
            FailToOpen("not a regular file");
        // Others may read it too, but not while one of them writes it.
        if (flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            FailToOpen("another program is writing it");
        size_ = static_cast<std::uint64_t>(status.st_size);
    } catch (...) {
        close(fd_);
        throw;
    }
}

TFileSource::~TFileSource()
{
    close(fd_);
}

std::size_t TFileSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError(std::string("cannot be read: ") + std::strerror(errno));
        if (n == 0)
            break;  // the file got shorter while we read it: what is missing stays 0
        done += static_cast<std::size_t>(n);
    }
    return done;
}
