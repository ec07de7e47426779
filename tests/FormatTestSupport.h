#pragma once

// A sink that keeps every row and checks the order the readers promise.

#include "core/Exception.h"
#include "core/ByteSource.h"
#include "core/PixelBudget.h"
#include "core/RowSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// Room for any picture the tests make.
inline constexpr PixelBudget kRoomy{std::uint64_t{1} << 24, 1u << 16};

class RecordingSink final : public RowSink {
public:
    void Begin(const PictureInfo& info) override
    {
        ++begins;
        this->info = info;
    }

    void Row(int y, std::span<const std::uint8_t> bgr) override
    {
        if (y != static_cast<int>(rows.size()))
            throw std::logic_error("row " + std::to_string(y) + " came when row " + std::to_string(rows.size()) + " was due");
        if (bgr.size() != static_cast<std::size_t>(3 * info.width))
            throw std::logic_error("row of " + std::to_string(bgr.size()) + " bytes");
        rows.emplace_back(bgr.begin(), bgr.end());
    }

    // Every row joined, top first.
    std::vector<std::uint8_t> Pixels() const
    {
        std::vector<std::uint8_t> all;
        for (const auto& row : rows)
            all.insert(all.end(), row.begin(), row.end());
        return all;
    }

    int begins = 0;
    PictureInfo info;
    std::vector<std::vector<std::uint8_t>> rows;
};

// Gives its bytes a few at a time, as a pipe may, and can fail part way.
// Throws Stop at row 3, as a sink that gives up would.
struct Stop {};
class StoppingSink final : public RowSink {
public:
    void Begin(const PictureInfo&) override {}
    void Row(int y, std::span<const std::uint8_t>) override
    {
        if (y == 3)
            throw Stop{};
    }
};

class TrickleSource final : public ByteSource {
public:
    TrickleSource(std::vector<std::uint8_t> bytes, std::size_t piece, std::size_t failAt = SIZE_MAX) :
        bytes_(std::move(bytes)), piece_(piece), failAt_(failAt)
    {
    }

protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override
    {
        if (at_ >= failAt_)
            throw EReadError("cannot be read: test failure");
        const std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - at_, failAt_ - at_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
        at_ += n;
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t piece_;
    std::size_t failAt_;
    std::size_t at_ = 0;
};
