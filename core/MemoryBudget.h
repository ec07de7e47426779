#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// How many bytes reading may hold beyond the rows it hands on, for everything
// in one run together: a WebP canvas, progressive JPEG coefficients, a TIFF
// strip, PNG interlace rows, a picture held from a stream. Each such block is
// reserved before it is allocated. A block larger than the whole limit is
// refused at once (EOverBudget of kind Memory); one that fits the limit but
// not what other jobs hold now waits until they give bytes back, so a job
// never fails for another's sake.
class MemoryBudget;

// Bytes held from a budget, given back when it dies or is released.
class TReservation {
public:
    TReservation() = default;
    ~TReservation() { Release(); }
    TReservation(TReservation&& other) noexcept;
    TReservation& operator=(TReservation&& other) noexcept;
    TReservation(const TReservation&) = delete;
    TReservation& operator=(const TReservation&) = delete;

    // Adds bytes to what is held, by the budget's rules; `what` names the
    // whole holding in a refusal ("webp picture of 20 x 20 pixels").
    void Grow(std::uint64_t bytes, const std::string& what);
    // Gives back what is held beyond `bytes`.
    void ShrinkTo(std::uint64_t bytes) noexcept;
    void Release() noexcept { ShrinkTo(0); }
    std::uint64_t Bytes() const noexcept { return bytes_; }

private:
    friend class MemoryBudget;
    TReservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}

    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

class MemoryBudget {
public:
    // limit 0: no limit.
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::uint64_t Limit() const noexcept;
    // Only while nothing is held (as a run starts).
    void SetLimit(std::uint64_t limit) noexcept;
    std::uint64_t Held() const noexcept;

    // Throws EOverBudget ("WHAT needs N MiB, over the memory limit of L
    // MiB") when bytes exceed the limit; otherwise waits for room.
    TReservation Reserve(std::uint64_t bytes, const std::string& what);

private:
    friend class TReservation;
    void Take(std::uint64_t held, std::uint64_t bytes, const std::string& what);
    void GiveBack(std::uint64_t bytes) noexcept;

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t limit_;
    std::uint64_t held_ = 0;
};

// 512 MiB: a 100-megapixel photo's progressive coefficients or WebP canvas
// fit, and two jobs' worth stays well inside a small machine's memory.
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t{512} << 20;

// The budget every reader uses unless handed another: one per process, so
// that all of a run's jobs share it.
MemoryBudget& ProcessMemoryBudget() noexcept;

// "512M", "2G", "1500K", "1048576" (bytes); K, M, G are powers of 1024, in
// either case, with an optional "iB" or "B". Nothing when it is not a size
// or does not fit 64 bits.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

// A size as people read it: "1024 MiB", "300 KiB", "12 bytes", rounded up.
std::string MemorySizeText(std::uint64_t bytes);
