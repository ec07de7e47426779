/*
 * Counts bytes held against a limit shared between threads, and blocks a caller whose request fits
 * the limit but not the room left. A reservation grows through Take and shrinks through GiveBack,
 * which wakes the waiters; both change the shared count under the mutex, and the reservation's own
 * count follows. The size parser and formatter at the end stand apart from this state.
 */
#include "MemoryBudget.h"

#include "Exception.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <utility>

TReservation::TReservation(TReservation&& other) noexcept :
    budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0))
{
}

TReservation& TReservation::operator=(TReservation&& other) noexcept
{
    if (this != &other) {
        // The old holding goes back to its own budget first; overwriting the fields would leave
        // those bytes counted as held.
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void TReservation::Grow(std::uint64_t bytes, const std::string& what)
{
    if (bytes == 0)
        return;
    // A default-constructed reservation joins the process's budget at its first growth.
    if (!budget_)
        budget_ = &ProcessMemoryBudget();
    // Take may throw, so bytes_ rises only after it: a refused growth leaves the holding as it
    // was.
    budget_->Take(bytes_, bytes, what);
    bytes_ += bytes;
}

void TReservation::ShrinkTo(std::uint64_t bytes) noexcept
{
    if (bytes >= bytes_)
        return;
    if (budget_)
        budget_->GiveBack(bytes_ - bytes);
    bytes_ = bytes;
}

std::uint64_t MemoryBudget::Limit() const noexcept
{
    const std::lock_guard lock(mutex_);
    return limit_;
}

void MemoryBudget::SetLimit(std::uint64_t limit) noexcept
{
    const std::lock_guard lock(mutex_);
    limit_ = limit;
    // A raised or lifted limit can make room without any bytes coming back, so waiters must test
    // again.
    freed_.notify_all();
}

std::uint64_t MemoryBudget::Held() const noexcept
{
    const std::lock_guard lock(mutex_);
    return held_;
}

TReservation MemoryBudget::Reserve(std::uint64_t bytes, const std::string& what)
{
    // Starts at zero bytes, so if Grow throws, the destructor gives nothing back.
    TReservation reservation(this, 0);
    reservation.Grow(bytes, what);
    return reservation;
}

void MemoryBudget::Take(std::uint64_t held, std::uint64_t bytes, const std::string& what)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t limit = limit_;
    const std::uint64_t most = limit == 0 ? std::numeric_limits<std::uint64_t>::max() : limit;
    // Refused at once, whatever others hold: it could never fit.
    if (bytes > most - held)
        throw EOverBudget(what + " needs " + MemorySizeText(bytes > UINT64_MAX - held ? UINT64_MAX : held + bytes) +
                              ", over the memory limit of " + MemorySizeText(limit),
                          BudgetKind::Memory);
    // What this holder has already is counted in held_: the wait is for the rest.
    freed_.wait(lock, [&] { return limit_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_); });
    // The wait returns with the mutex locked, so no other thread can take this room between the
    // test and the addition.
    held_ += bytes;
}

void MemoryBudget::GiveBack(std::uint64_t bytes) noexcept
{
    {
        const std::lock_guard lock(mutex_);
        held_ -= std::min(bytes, held_);
    }
    // Waiters want different amounts; waking just one might pick a request that still does not
    // fit.
    freed_.notify_all();
}

MemoryBudget& ProcessMemoryBudget() noexcept
{
    static MemoryBudget budget(kDefaultMaxMemory);
    return budget;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, which would wrap: after 1844674407370955161 a digit 5 gives
        // exactly the 64-bit maximum, and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    std::string unit;
    for (char c : text.substr(digits))
        unit += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int shift = 0;
    if (unit.empty() || unit == "B")
        shift = 0;
    else if (unit == "K" || unit == "KB" || unit == "KIB")
        shift = 10;
    else if (unit == "M" || unit == "MB" || unit == "MIB")
        shift = 20;
    else if (unit == "G" || unit == "GB" || unit == "GIB")
        shift = 30;
    else
        return std::nullopt;
    // The shift must not push bits off the top: with G the largest number accepted is 17179869183.
    if (shift != 0 && value > (std::numeric_limits<std::uint64_t>::max() >> shift))
        return std::nullopt;
    return value << shift;
}

std::string MemorySizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * 1024;
    // Rounds up by the remainder, as adding unit - 1 first could overflow; 1048577 bytes read "2
    // MiB".
    const auto upTo = [&](std::uint64_t unit) { return bytes / unit + (bytes % unit != 0 ? 1 : 0); };
    if (bytes >= kMiB)
        return std::to_string(upTo(kMiB)) + " MiB";
    if (bytes >= kKiB)
        return std::to_string(upTo(kKiB)) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
