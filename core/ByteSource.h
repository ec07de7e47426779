#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Where a picture's bytes come from: memory, a file, or a stream such as
// standard input. Every source is read front to back, in pieces, so a reader
// never needs the whole file; the first bytes can be looked at (to tell the
// format) and bytes a reader took too many of can be given back. Files and
// memory can also be read at an offset, which BMP needs: its header points
// anywhere in the file. A stream cannot (Seekable() is false).
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Up to count bytes from the current position, without consuming them;
    // fewer only when the stream ends first.
    std::span<const std::uint8_t> Peek(std::size_t count);

    // Fills the buffer and returns its size, or returns fewer when the stream
    // ends first. Throws EReadError when reading fails.
    std::size_t Read(std::span<std::uint8_t> buffer);

    // Bytes read last that the reader did not use: they come first again.
    void Unread(std::span<const std::uint8_t> bytes);

    // Bytes taken front to back so far (given back ones not counted).
    std::uint64_t Consumed() const noexcept { return consumed_; }

    // Whether Size and ReadAt may be used.
    virtual bool Seekable() const noexcept { return false; }
    // The whole source's size in bytes; 0 for a stream.
    virtual std::uint64_t Size() const { return 0; }
    // Copies up to count bytes from offset, whatever has been read front to
    // back; returns how many there were. A stream has none.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const;

protected:
    // At least one byte, or 0 at the end of the stream; throws EReadError.
    virtual std::size_t ReadSome(std::span<std::uint8_t> buffer) = 0;

private:
    std::vector<std::uint8_t> peeked_;
    std::size_t peekedUsed_ = 0;
    std::uint64_t consumed_ = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Seekable() const noexcept override { return true; }
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A file. Opened by path, it is a regular file opened by the reader's rules:
// only regular files; a shared advisory lock while it is read, so one that
// another program holds with an exclusive lock (as our writer does) cannot
// be opened; where the file system has no locks, read without one. Throws
// EFOpenError with the reason ("cannot be opened: ..."); reads that fail
// throw EReadError. Given an open descriptor (standard input), it reads it
// front to back with read(2) and leaves it open.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    struct Stream {};
    FileSource(int fd, Stream);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool Seekable() const noexcept override { return owned_; }
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;
    int Descriptor() const noexcept { return fd_; }

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override;

private:
    int fd_ = -1;
    bool owned_ = true;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};
