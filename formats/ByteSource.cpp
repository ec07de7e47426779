/*
 * Gives front-to-back reading with look-ahead over sources that each supply only ReadSome. Peek
 * keeps its bytes in peeked_; Read hands those out first and then turns to ReadSome, so peeking
 * loses nothing. ReadSome may return less than asked, so both loop until they have enough or a 0
 * marks the end.
 */
#include "ByteSource.h"

#include "core/Exception.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void ReadFailed(int error)
{
    throw EReadError(std::string("cannot be read: ") + std::strerror(error));
}

}  // namespace

// The span points into peeked_, so the next Peek may invalidate it.
std::span<const std::uint8_t> ByteSource::Peek(std::size_t count)
{
    // Bytes already handed out are dropped first, so the peeked ones start the buffer.
    peeked_.erase(peeked_.begin(), peeked_.begin() + static_cast<std::ptrdiff_t>(peekedUsed_));
    peekedUsed_ = 0;
    while (peeked_.size() < count) {
        const std::size_t had = peeked_.size();
        peeked_.resize(count);
        const std::size_t got = ReadSome(std::span(peeked_).subspan(had));
        peeked_.resize(had + got);
        if (got == 0)
            break;
    }
    return std::span<const std::uint8_t>(peeked_).first(std::min(count, peeked_.size()));
}

std::size_t ByteSource::Read(std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    // After Peek(8) has got 8 bytes, a Read of 10 takes them here and asks ReadSome for 2.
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
    return done;
}

std::size_t MemorySource::ReadSome(std::span<std::uint8_t> buffer)
{
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    if (n > 0)
        std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_ = bytes_.subspan(n);
    return n;
}

std::size_t FileSource::ReadSome(std::span<std::uint8_t> buffer)
{
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
    // fread gives 0 both at the end and on an error; bytes got before an error are handed on
    // first.
    if (got == 0 && std::ferror(file_))
        ReadFailed(errno);
    return got;
}

std::size_t DescriptorSource::ReadSome(std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A signal can interrupt read before any byte arrives; that is no failure, so the call is
        // repeated.
        if (errno != EINTR)
            ReadFailed(errno);
    }
}
