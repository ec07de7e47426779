/*
 * Exercises the parsing and printing of memory sizes, then the budget that hands out reservations,
 * and last a byte buffer that grows under one. Each budget test builds its own MemoryBudget and
 * reads Held() to see what is outstanding, so no count carries over between tests. A reservation
 * gives its bytes back when it is destroyed, which is why inner scopes, a move and an optional's
 * reset decide when the total drops. A request larger than the whole limit throws, while one that
 * merely lacks room blocks until another holder lets go.
 */
#include "core/HeldBytes.h"
#include "core/MemoryBudget.h"

#include "FormatTestSupport.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(MemoryBudgetTest, SizesAreBytesOrKMGInEitherCase)
{
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"1048576", kMiB},
        {"512M", 512 * kMiB},
        {"512m", 512 * kMiB},
        {"1500K", 1500 * 1024},
        {"2G", 2048 * kMiB},
        {"2GiB", 2048 * kMiB},
        {"3MB", 3 * kMiB},
        {"7B", 7},
        {"18446744073709551615", UINT64_MAX},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-1", std::nullopt},
        {"1.5G", std::nullopt},
        {"12X", std::nullopt},
        {"1 G", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt},  // 2^34 GiB does not fit 64 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseMemorySize(c.text), c.bytes) << "'" << c.text << "'";
}

TEST(MemoryBudgetTest, SizesAreShownRoundedUp)
{
    // The unit is the largest one the size reaches, and any remainder rounds up: 1500 * 1024 bytes
    // is about 1.46 MiB and shows as 2 MiB.
    EXPECT_EQ(MemorySizeText(512 * kMiB), "512 MiB");
    EXPECT_EQ(MemorySizeText(512 * kMiB + 1), "513 MiB");
    EXPECT_EQ(MemorySizeText(1500 * 1024), "2 MiB");
    EXPECT_EQ(MemorySizeText(1025), "2 KiB");
    EXPECT_EQ(MemorySizeText(12), "12 bytes");
}

TEST(MemoryBudgetTest, ARequestOverTheLimitIsRefusedAtOnceNamingWhatAndHowMuch)
{
    MemoryBudget budget(512 * kMiB);
    // Leaves 12 MiB free, held by this same thread: a Reserve that waited for room here would hang
    // the test instead of throwing.
    const TReservation other = budget.Reserve(500 * kMiB, "other");
    try {
        budget.Reserve(1024 * kMiB, "webp picture of 16384 x 16384 pixels");
        FAIL() << "1024 MiB was reserved from 512 MiB";
    } catch (const EOverBudget& e) {
        EXPECT_EQ(e.Kind(), BudgetKind::Memory);
        EXPECT_EQ(e.Message(), "webp picture of 16384 x 16384 pixels needs 1024 MiB, over the memory limit of 512 MiB");
    }
    EXPECT_EQ(budget.Held(), 500 * kMiB) << "a refusal holds nothing";
}

TEST(MemoryBudgetTest, WhatIsHeldComesBackWhenTheReservationEnds)
{
    MemoryBudget budget(10 * kMiB);
    {
        TReservation a = budget.Reserve(4 * kMiB, "a");
        a.Grow(2 * kMiB, "a");
        EXPECT_EQ(budget.Held(), 6 * kMiB);
        // The move hands over the 6 MiB without counting them twice, and the emptied a must
        // release nothing when the scope ends.
        TReservation moved = std::move(a);
        EXPECT_EQ(budget.Held(), 6 * kMiB);
        moved.ShrinkTo(1 * kMiB);
        EXPECT_EQ(budget.Held(), 1 * kMiB);
    }
    EXPECT_EQ(budget.Held(), 0u);
    // A holding counts against its own growth: 6 held, 5 more is past 10.
    TReservation b = budget.Reserve(6 * kMiB, "b");
    EXPECT_THROW(b.Grow(5 * kMiB, "b"), EOverBudget);
    EXPECT_EQ(b.Bytes(), 6 * kMiB);
}

TEST(MemoryBudgetTest, NoLimitTakesAnything)
{
    MemoryBudget budget(0);
    // The two amounts add up to just under three quarters of the 64-bit range, so the expected sum
    // does not wrap.
    const TReservation a = budget.Reserve(UINT64_MAX / 2, "a");
    const TReservation b = budget.Reserve(UINT64_MAX / 4, "b");
    EXPECT_EQ(budget.Held(), UINT64_MAX / 2 + UINT64_MAX / 4);
}

// A job whose request fits the limit waits for another's bytes rather than fail.
TEST(MemoryBudgetTest, ARequestThatFitsTheLimitWaitsForRoom)
{
    MemoryBudget budget(10 * kMiB);
    // Held in an optional so that reset() can end the reservation midway, while the second thread
    // is waiting: 8 + 5 MiB is past 10.
    std::optional<TReservation> first = budget.Reserve(8 * kMiB, "first");
    std::atomic<bool> got = false;
    std::thread second([&] {
        const TReservation r = budget.Reserve(5 * kMiB, "second");
        got = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got) << "reserved past the limit while the first held its bytes";
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    // The second reservation ended with its thread's lambda, so after the join nothing is left.
    EXPECT_EQ(budget.Held(), 0u);
}

// An endless stream of one byte value, as a hostile pipe gives.
class EndlessSource final : public ByteSource {
protected:
    std::size_t ReadSome(std::span<std::uint8_t> buffer) override
    {
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0x5A});
        // Never returns 0, the end of a source, so a reader stops only at its own cap or at the
        // budget.
        return buffer.size();
    }
};

TEST(MemoryBudgetTest, HeldBytesReserveAsTheyGrowAndStopAtTheLimit)
{
    MemoryBudget budget(4 * kMiB);
    {
        TrickleSource small(std::vector<std::uint8_t>(300000, 7), 777);
        THeldBytes held;
        TReservation reservation = budget.Reserve(0, "");
        // The source runs dry at 300000 bytes, before the cap of 1048576, and the answer is false.
        EXPECT_FALSE(held.Append(small, 1 << 20, reservation, "stream"));
        ASSERT_EQ(held.Size(), 300000u);
        EXPECT_EQ(held.Bytes()[299999], 7);
        EXPECT_GE(reservation.Bytes(), 300000u);
        EXPECT_LE(reservation.Bytes(), 2 * kMiB) << "reserved far ahead of the bytes";
        held.Truncate(10);
        EXPECT_EQ(held.Size(), 10u);
    }
    EXPECT_EQ(budget.Held(), 0u);

    EndlessSource endless;
    THeldBytes held;
    TReservation reservation = budget.Reserve(0, "");
    // With the largest possible cap, only the reservation's failure to grow past 4 MiB can end the
    // loop.
    EXPECT_THROW(held.Append(endless, UINT64_MAX, reservation, "tiff picture on standard input"), EOverBudget);
    EXPECT_LE(held.Size(), 4 * kMiB);
    EXPECT_LE(budget.Held(), 4 * kMiB);
}

}  // namespace
