#pragma once

#include <unistd.h>

// Closes a file descriptor when the reader or writer is done with it, on
// success and failure alike.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() { close(fd_); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

private:
    int fd_;
};
