/*
 * Buffers a stream's characters and passes them to a descriptor, keeping the errno of the first
 * failure. Overflow, sync, Finish and the destructor all empty the buffer through Drain, which
 * writes nothing more once an error is kept. KeepStandardDescriptors stands apart and has to run
 * before other files are opened.
 */
#include "CheckedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

TCheckedOutput::TCheckedOutput(int fd) : fd_(fd), buffer_(kBufferSize)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

TCheckedOutput::~TCheckedOutput()
{
    Drain();
}

bool TCheckedOutput::Drain()
{
    const char* at = pbase();
    const char* end = pptr();
    while (at < end && error_ == 0) {
        // write may take only part of the data; the loop goes on from there, and tries again after
        // EINTR.
        const ssize_t n = write(fd_, at, static_cast<std::size_t>(end - at));
        if (n > 0)
            at += n;
        else if (n < 0 && errno != EINTR)
            error_ = errno;
    }
    // Emptied even after a failure: unwritten characters are dropped, so there is room again.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
}

TCheckedOutput::int_type TCheckedOutput::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int TCheckedOutput::sync()
{
    return Drain() ? 0 : -1;
}

int TCheckedOutput::Finish()
{
    Drain();
    return error_;
}

void KeepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Read-only, so a write to it fails as a write to a closed descriptor would.
        const int opened = open("/dev/null", O_RDONLY);
        // open gives the lowest free number, normally fd itself, as the lower ones are already
        // filled.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
