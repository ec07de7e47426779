#pragma once

#include <unistd.h>

#include <cerrno>

// Closes a file descriptor when the reader or writer is done with it, on
// success and failure alike.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const noexcept { return fd_; }

    // Hands the descriptor on, no longer closed here.
    int Release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes now and gives the error number of a failed close, or 0. Some
    // file systems report a write error only here. After EINTR Linux has
    // closed the descriptor anyway, and nothing was lost.
    int Close() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int fd_;
};
