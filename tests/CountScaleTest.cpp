/*
 * Checks how ScaleCount turns a count n, given a peak m, into a level from 0 to 255 under four
 * scales, and that scale names survive being printed and parsed. A table of literals pins zeros,
 * peaks and ties at .5, while a sweep over many pairs compares ScaleCount with Reference, a direct
 * long double computation. The two divide the work: near a tie the rounding error of long double
 * could tip Reference either way, so the sweep skips those pairs and the table settles them.
 */
#include "analysis/CountScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The definitions in long double: half up, at least 1 for n >= 1.
int Reference(CountScale scale, std::uint64_t n, std::uint64_t m)
{
    // Zero leaves early because the minimum of 1 at the end would otherwise raise it.
    if (n == 0)
        return 0;
    long double v = 0;
    switch (scale) {
    case CountScale::Clip:
        // The minimum is taken in 64 bits before narrowing, so 2^40 gives 255 instead of losing
        // its high bits.
        return static_cast<int>(std::min<std::uint64_t>(n, 255));
    case CountScale::Peak:
        v = 255.0L * n / m;
        break;
    case CountScale::Sqrt:
        // Without the cast, n / m would divide as integers and 1 / 4 would be 0 instead of 0.25,
        // whose root gives 127.5.
        v = 255.0L * std::sqrt(static_cast<long double>(n) / m);
        break;
    case CountScale::Log:
        // log1p(x) is ln(1 + x), so n = 1 and m = 3 give ln 2 / ln 4, one half. A peak of 0 would
        // divide by zero; the pairs below keep m at 1 or more.
        v = 255.0L * std::log1p(static_cast<long double>(n)) / std::log1p(static_cast<long double>(m));
        break;
    }
    return std::max(1, static_cast<int>(std::floor(v + 0.5L)));
}

TEST(CountScaleTest, NamesParseAndPrintBack)
{
    for (const CountScale scale : {CountScale::Clip, CountScale::Peak, CountScale::Sqrt, CountScale::Log})
        EXPECT_EQ(ParseCountScale(CountScaleName(scale)), scale);
    EXPECT_STREQ(CountScaleName(CountScale::Log), "log");
    for (const char* bad : {"", "Log", "LOG", "linear", "sqrt ", "clip2"})
        EXPECT_FALSE(ParseCountScale(bad).has_value()) << bad;
}

TEST(CountScaleTest, BoundaryTable)
{
    // The ties are exact by construction. 260100 is 510 squared, so Sqrt gives half the root of n,
    // and 9 gives 1.5. For Log, n + 1 and m + 1 are powers of one base: 32 is 2^5, 64 is 2^6, and
    // 255 * 5 / 6 is 212.5.
    const struct {
        CountScale scale;
        std::uint64_t n, m;
        int expected;
        const char* why;
    } cases[] = {
        {CountScale::Clip, 0, 1000, 0, "nothing counted"},
        {CountScale::Clip, 254, 1000, 254, ""},
        {CountScale::Clip, 255, 1000, 255, ""},
        {CountScale::Clip, 1000, 1000, 255, "clipped"},
        {CountScale::Peak, 0, 7, 0, "nothing counted"},
        {CountScale::Peak, 7, 7, 255, "the peak"},
        {CountScale::Peak, 1, 2, 128, "127.5 rounds up"},
        {CountScale::Peak, 3, 510, 2, "1.5 rounds up"},
        {CountScale::Peak, 1, 510, 1, "0.5 rounds up"},
        {CountScale::Peak, 1, 511, 1, "0.499 is raised to 1"},
        {CountScale::Peak, 1, 1000000, 1, "0.000255 is raised to 1"},
        {CountScale::Peak, 2, 3, 170, "170 exactly"},
        {CountScale::Peak, 1, 3, 85, "85 exactly"},
        {CountScale::Peak, 4, 1021, 1, "0.999 rounds to 1"},
        {CountScale::Peak, 1ull << 40, (1ull << 41) + 1, 127, "127.49 with large counts"},
        {CountScale::Sqrt, 1, 4, 128, "127.5 rounds up"},
        {CountScale::Sqrt, 9, 260100, 2, "1.5 rounds up"},
        {CountScale::Sqrt, 25, 260100, 3, "2.5 rounds up"},
        {CountScale::Sqrt, 24, 260100, 2, "2.449"},
        {CountScale::Sqrt, 1, 260100, 1, "0.5"},
        {CountScale::Sqrt, 1, 1u << 30, 1, "0.0078 is raised to 1"},
        {CountScale::Sqrt, 1u << 30, 1u << 30, 255, "the peak"},
        {CountScale::Log, 1, 3, 128, "ln 2 / ln 4: 127.5 rounds up"},
        {CountScale::Log, 3, 15, 128, "ln 4 / ln 16: 127.5 rounds up"},
        {CountScale::Log, 31, 63, 213, "ln 32 / ln 64: 212.5 rounds up"},
        {CountScale::Log, 1, 1023, 26, "ln 2 / ln 1024: 25.5 rounds up"},
        {CountScale::Log, 7, 1023, 77, "76.5 rounds up"},
        {CountScale::Log, 127, 1023, 179, "178.5 rounds up"},
        {CountScale::Log, 511, 1023, 230, "229.5 rounds up"},
        {CountScale::Log, 1, (1ull << 30) - 1, 9, "ln 2 / ln 2^30: 8.5 rounds up"},
        {CountScale::Log, 1, (1ull << 34) - 1, 8, "ln 2 / ln 2^34: 7.5 rounds up"},
        {CountScale::Log, 2, 16677181699666568ull, 8, "ln 3 / ln 3^34: 7.5 rounds up"},
        {CountScale::Log, 2, 15, 101, "ln 3 / ln 16: 101.1"},
        {CountScale::Log, 1, 1, 255, "the peak"},
        {CountScale::Log, 1, UINT64_MAX, 4, "3.98 with the largest count there is"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleCount(c.scale, c.n, c.m), c.expected)
            << CountScaleName(c.scale) << " n=" << c.n << " M=" << c.m << ": " << c.why;
}

TEST(CountScaleTest, AgreesWithLongDoubleAwayFromTies)
{
    // Every n for a few peaks, and a spread of both up to 2^40; values that
    // land within 1e-6 of .5 are left to the table above.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (const std::uint64_t m : {1ull, 2ull, 254ull, 255ull, 256ull, 1000ull, 65025ull, 100003ull})
        for (std::uint64_t n = 0; n <= m && n < 200000; ++n)
            pairs.emplace_back(n, m);
    // The fixed start gives the same pairs on each run, so a failure can be repeated.
    std::uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift drops the low bits, which repeat soonest in a generator of this kind. Adding 1
        // keeps m between 1 and 2^40.
        const std::uint64_t m = (state >> 24) % (1ull << 40) + 1;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The remainder by m + 1 lets n reach m itself but not pass it.
        pairs.emplace_back((state >> 24) % (m + 1), m);
    }
    for (const CountScale scale : {CountScale::Clip, CountScale::Peak, CountScale::Sqrt, CountScale::Log})
        for (const auto& [n, m] : pairs) {
            // Clip leaves v at 0, which is half away from a tie, so no Clip pair is skipped.
            long double v = 0;
            if (scale == CountScale::Peak)
                v = 255.0L * n / m;
            else if (scale == CountScale::Sqrt)
                v = 255.0L * std::sqrt(static_cast<long double>(n) / m);
            else if (scale == CountScale::Log)
                v = 255.0L * std::log1p(static_cast<long double>(n)) / std::log1p(static_cast<long double>(m));
            if (std::fabs(v - std::floor(v) - 0.5L) < 1e-6L)
                continue;
            ASSERT_EQ(ScaleCount(scale, n, m), Reference(scale, n, m)) << CountScaleName(scale) << " n=" << n << " M=" << m;
        }
}

}  // namespace
