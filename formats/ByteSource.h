#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

// Bytes read front to back, in pieces, so a reader never needs the whole
// file: a regular file, a pipe or standard input alike. The first bytes can
// be looked at (to tell the format) and are then read again from the start.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Up to count bytes from the current position, without consuming them;
    // fewer only when the stream ends first.
    std::span<const std::uint8_t> Peek(std::size_t count);

    // Fills the buffer and returns its size, or returns fewer when the stream
    // ends first. Throws EReadError when reading fails.
    std::size_t Read(std::span<std::uint8_t> buffer);

protected:
    // At least one byte, or 0 at the end of the stream; throws EReadError.
    virtual std::size_t ReadSome(std::span<std::uint8_t> buffer) = 0;

private:
    std::vector<std::uint8_t> peeked_;
    std::size_t peekedUsed_ = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// An open stdio stream, which stays open.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override;

private:
    std::FILE* file_;
};

// An open file descriptor, which stays open; read with read(2).
class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int fd) : fd_(fd) {}

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override;

private:
    int fd_;
};
