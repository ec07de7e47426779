#include "CountScale.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using Wide = unsigned __int128;

// round(255 * n / M) = floor((510 n + M) / 2M).
std::uint8_t Peak(std::uint64_t n, std::uint64_t m)
{
    return static_cast<std::uint8_t>((Wide{510} * n + m) / (Wide{2} * m));
}

// The largest k with k - 1/2 <= 255 sqrt(n / M), that is (2k - 1)^2 M <= 260100 n.
std::uint8_t Sqrt(std::uint64_t n, std::uint64_t m)
{
    const Wide limit = Wide{260100} * n;
    int low = 0, high = 255;
    while (low < high) {
        const int k = (low + high + 1) / 2;
        const Wide odd = static_cast<Wide>(2 * k - 1);
        if (odd * odd * m <= limit)
            low = k;
        else
            high = k - 1;
    }
    return static_cast<std::uint8_t>(low);
}

// base^exponent, or nothing once it passes limit.
std::optional<Wide> PowerUpTo(Wide base, unsigned exponent, Wide limit)
{
    Wide result = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        if (base != 0 && result > limit / base)
            return std::nullopt;
        result *= base;
    }
    return result;
}

// Whether 510 ln a = odd ln b exactly. With odd / 510 = p / q in lowest
// terms that means a^q = b^p, so a = c^p and b = c^q for a whole number c.
bool LandsOnHalf(Wide a, Wide b, unsigned odd)
{
    const unsigned g = std::gcd(odd, 510u);
    const unsigned p = odd / g, q = 510 / g;
    if (q > 64)
        return false;  // b <= 2^64 holds no q-th power but 1
    const auto c0 = static_cast<Wide>(std::llround(std::pow(static_cast<long double>(b), 1.0L / q)));
    for (Wide c = c0 > 1 ? c0 - 1 : 1; c <= c0 + 1; ++c) {
        if (PowerUpTo(c, q, b) == b)
            return PowerUpTo(c, p, a) == a;
    }
    return false;
}

std::uint8_t Log(std::uint64_t n, std::uint64_t m)
{
    const Wide a = Wide{n} + 1, b = Wide{m} + 1;
    const long double value = 255.0L * std::log1p(static_cast<long double>(n)) / std::log1p(static_cast<long double>(m));
    const long double whole = std::floor(value);
    const long double fraction = value - whole;
    auto k = static_cast<unsigned>(whole);
    // Far from .5 the long double value decides; near it, an exact .5 is looked for.
    if (std::fabs(fraction - 0.5L) > 1e-9L)
        return static_cast<std::uint8_t>(fraction > 0.5L ? k + 1 : k);
    if (LandsOnHalf(a, b, 2 * k + 1))
        return static_cast<std::uint8_t>(k + 1);
    return static_cast<std::uint8_t>(fraction >= 0.5L ? k + 1 : k);
}

}  // namespace

std::optional<CountScale> ParseCountScale(std::string_view name)
{
    for (const CountScale scale : {CountScale::Clip, CountScale::Peak, CountScale::Sqrt, CountScale::Log})
        if (name == CountScaleName(scale))
            return scale;
    return std::nullopt;
}

const char* CountScaleName(CountScale scale) noexcept
{
    switch (scale) {
    case CountScale::Peak:
        return "peak";
    case CountScale::Sqrt:
        return "sqrt";
    case CountScale::Log:
        return "log";
    case CountScale::Clip:
        break;
    }
    return "clip";
}

std::uint8_t ScaleCount(CountScale scale, std::uint64_t n, std::uint64_t largest) noexcept
{
    if (n == 0)
        return 0;
    if (scale == CountScale::Clip)
        return static_cast<std::uint8_t>(std::min<std::uint64_t>(n, 255));
    if (n >= largest)
        return 255;
    std::uint8_t value = 0;
    switch (scale) {
    case CountScale::Peak:
        value = Peak(n, largest);
        break;
    case CountScale::Sqrt:
        value = Sqrt(n, largest);
        break;
    default:
        value = Log(n, largest);
        break;
    }
    return std::max<std::uint8_t>(value, 1);
}
