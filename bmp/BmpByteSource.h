#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Where a BMP file's bytes come from: memory, or an open file read in place
// so that pixel rows can go straight to where they are wanted.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies up to count bytes from offset; returns how many there were.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const = 0;
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// A regular file opened for reading by the reader's rules: only regular
// files; a shared advisory lock while it is read, so one that another program
// holds with an exclusive lock (as our writer does) cannot be opened; where
// the file system has no locks, read without one. Throws EFOpenError with the
// reason ("cannot be opened: ..."); reads that fail throw EReadError.
class TFileSource final : public TByteSource {
public:
    explicit TFileSource(const std::string& path);
    ~TFileSource() override;
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override;
    int Descriptor() const noexcept { return fd_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};
