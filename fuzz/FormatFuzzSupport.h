#pragma once

// What the PNG and JPEG fuzz targets share: a sink that checks the order and
// size of the rows and keeps a checksum of them, and a source that gives its
// bytes a few at a time, as a pipe may.

#include "core/Exception.h"
#include "core/ByteSource.h"
#include "core/RowSink.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

[[noreturn]] inline void Mismatch(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// Pictures up to this size are read a second time through the trickling source.
inline constexpr std::uint64_t kRereadPixels = std::uint64_t{1} << 16;

class CheckingSink final : public RowSink {
public:
    // A sink that asks for alpha gets RowWithAlpha for pictures that have it.
    explicit CheckingSink(bool wantsAlpha = false) : wantsAlpha_(wantsAlpha) {}

    bool WantsAlpha() const override { return wantsAlpha_; }

    void RowWithAlpha(int y, std::span<const std::uint8_t> bgr, std::span<const std::uint8_t> alpha) override
    {
        if (!wantsAlpha_ || alpha.size() != static_cast<std::size_t>(width))
            Mismatch("alpha not asked for, or a row of it of the wrong size");
        Row(y, bgr);
    }

    void Begin(const PictureInfo& info) override
    {
        if (begun || info.width <= 0 || info.height <= 0)
            Mismatch("a second header, or an empty picture");
        begun = true;
        width = info.width;
        pixels = info.Pixels();
    }

    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        if (!begun || y != rows || bgr.size() != 3 * static_cast<std::size_t>(width))
            Mismatch("a row out of order or of the wrong size");
        ++rows;
        // Only small pictures are compared; hashing every byte of a big one
        // would cost the fuzzer more than decoding it.
        if (pixels <= kRereadPixels)
            for (const std::uint8_t byte : bgr)
                sum = sum * 31 + byte;
    }

    bool begun = false;
    int width = 0;
    int rows = 0;
    std::uint64_t pixels = 0;
    std::uint64_t sum = 0;

private:
    bool wantsAlpha_;
};

class TrickleSource final : public ByteSource {
public:
    TrickleSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override
    {
        const std::size_t n = std::min({buffer.size(), size_ - at_, std::size_t{7}});
        if (n > 0)
            std::memcpy(buffer.data(), data_ + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Reads the bytes whole and, for small pictures, again a few bytes at a time;
// both must give the same rows. Returns false when the bytes were refused or
// the picture is too large to compare; `sink` holds the first reading.
template <typename Read>
bool ReadTwice(const std::uint8_t* data, std::size_t size, Read read, CheckingSink& sink)
{
    try {
        MemorySource source({data, size});
        read(source, sink);
    } catch (const Exception&) {
        return false;  // refusing bytes is fine; crashing or reading outside them is not
    }
    if (sink.rows * std::uint64_t(sink.width) != sink.pixels)
        Mismatch("rows missing after a successful read");
    if (sink.pixels > kRereadPixels)
        return false;

    CheckingSink again;
    try {
        TrickleSource trickle(data, size);
        read(trickle, again);
    } catch (const Exception& e) {
        std::fprintf(stderr, "read once, refused in small pieces: %s\n", e.what());
        std::abort();
    }
    if (again.sum != sink.sum || again.rows != sink.rows)
        Mismatch("reading in small pieces changed the pixels");
    return true;
}
