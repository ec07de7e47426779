/*
 * Serves front-to-back reads from a look-ahead buffer first and from the source's own ReadSome
 * after that. Peek and Unread put bytes into that buffer, and Read drains it before it asks for
 * new ones. ReadAt goes past the buffer and the consumed count, so it can be mixed with sequential
 * reading. A FileSource opened by path does both kinds of reading with pread, while one given a
 * descriptor can only go forward with read.
 */
#include "ByteSource.h"

#include "Exception.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void ReadFailed(int error)
{
    throw EReadError(std::string("cannot be read: ") + std::strerror(error));
}

// `error` stays 0 where the file is refused without a system error number being passed on, as for
// one that is not regular.
[[noreturn]] void FailToOpen(const std::string& reason, int error = 0)
{
    throw EFOpenError("cannot be opened: " + reason, error);
}

[[noreturn]] void FailToOpen(int error)
{
    FailToOpen(std::strerror(error), error);
}

constexpr int kWidePipe = 1 << 20;

}  // namespace

// The span points into peeked_, so it holds only until the next Peek or Unread; Read merely
// advances peekedUsed_.
std::span<const std::uint8_t> ByteSource::Peek(std::size_t count)
{
    // Bytes already handed out are dropped first, so the peeked ones start the buffer.
    peeked_.erase(peeked_.begin(), peeked_.begin() + static_cast<std::ptrdiff_t>(peekedUsed_));
    peekedUsed_ = 0;
    while (peeked_.size() < count) {
        const std::size_t had = peeked_.size();
        peeked_.resize(count);
        const std::size_t got = ReadSome(std::span(peeked_).subspan(had));
        // Cuts off the room that was not filled: with count 8, 3 bytes held and 2 read, the size
        // goes from 8 to 5 and the loop asks again for 3.
        peeked_.resize(had + got);
        if (got == 0)
            break;
    }
    // After an Unread the buffer can hold more than count.
    return std::span<const std::uint8_t>(peeked_).first(std::min(count, peeked_.size()));
}

std::size_t ByteSource::Read(std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    if (peekedUsed_ < peeked_.size()) {
        done = std::min(buffer.size(), peeked_.size() - peekedUsed_);
        std::memcpy(buffer.data(), peeked_.data() + peekedUsed_, done);
        peekedUsed_ += done;
    }
    while (done < buffer.size()) {
        const std::size_t got = ReadSome(buffer.subspan(done));
        if (got == 0)
            break;
        done += got;
    }
    // Peeked bytes count as consumed only here, once they are handed out.
    consumed_ += done;
    return done;
}

// With D and E still unused, giving back B and C makes the next Read return B, C, D, E. The bytes
// must not lie in peeked_ itself, because the erase and insert move its contents.
void ByteSource::Unread(std::span<const std::uint8_t> bytes)
{
    peeked_.erase(peeked_.begin(), peeked_.begin() + static_cast<std::ptrdiff_t>(peekedUsed_));
    peekedUsed_ = 0;
    peeked_.insert(peeked_.begin(), bytes.begin(), bytes.end());
    consumed_ -= std::min<std::uint64_t>(consumed_, bytes.size());
}

std::size_t ByteSource::ReadAt(std::uint64_t, std::uint8_t*, std::size_t) const
{
    return 0;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
{
    if (offset >= bytes_.size())
        return 0;
    // The check above keeps this subtraction from wrapping: 100 bytes, offset 90 and count 20 give
    // 10.
    const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
}

std::size_t MemorySource::ReadSome(std::span<std::uint8_t> buffer)
{
    const std::size_t n = ReadAt(position_, buffer.data(), buffer.size());
    position_ += n;
    return n;
}

FileSource::FileSource(const std::string& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        FailToOpen(errno);
    try {
        struct stat status {};
        if (fstat(fd_, &status) != 0)
            FailToOpen(errno);
        if (S_ISDIR(status.st_mode))
            FailToOpen("it is a folder", EISDIR);
        if (!S_ISREG(status.st_mode))
            FailToOpen("not a regular file");
        // Others may read it too, but not while one of them writes it.
        if (flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            FailToOpen("another program is writing it");
        size_ = static_cast<std::uint64_t>(status.st_size);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here;
        // that also drops the lock.
        close(fd_);
        throw;
    }
}

FileSource::FileSource(int fd, Stream) : fd_(fd), owned_(false)
{
    // A 64 KiB pipe wakes the reader for every 64 KiB; 1 MiB (an unprivileged
    // process's most, by default) halves the kernel's time on a stream of
    // frames. Refused or not a pipe: read as it is.
    struct stat status {};
    if (fstat(fd_, &status) == 0 && S_ISFIFO(status.st_mode))
        fcntl(fd_, F_SETPIPE_SZ, kWidePipe);
}

FileSource::~FileSource()
{
    if (owned_)
        close(fd_);
}

std::size_t FileSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const
{
    if (!owned_)
        return 0;
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's own offset alone, which is why ReadSome keeps position_
        // itself.
        const ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ReadFailed(errno);
        if (n == 0)
            break;  // the file got shorter while we read it: what is missing stays 0
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FileSource::ReadSome(std::span<std::uint8_t> buffer)
{
    if (owned_) {
        const std::size_t got = ReadAt(position_, buffer.data(), buffer.size());
        position_ += got;
        return got;
    }
    for (;;) {
        // One read may return fewer bytes than asked for before the stream ends; Peek and Read
        // loop until they have enough or get 0.
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            ReadFailed(errno);
    }
}
