#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How an exact count n becomes a map byte, with M the largest count of the map:
// clip  min(n, 255)                      (the window's map)
// peak  round(255 * n / M)
// sqrt  round(255 * sqrt(n / M))
// log   round(255 * ln(1 + n) / ln(1 + M))
// Rounding is half up; every n >= 1 gives at least 1 and n = 0 gives 0.
enum class CountScale { Clip, Peak, Sqrt, Log };

// "clip", "peak", "sqrt" or "log"; nothing for any other text.
std::optional<CountScale> ParseCountScale(std::string_view name);
const char* CountScaleName(CountScale scale) noexcept;

// One count, with largest the largest count of its map (n <= largest; a larger
// n gives 255 on every scale). peak and sqrt are exact in integers; log is
// computed in long double, and a value that lands on .5 exactly (which happens
// when 1 + n and 1 + M are powers of one number) is found in integers and
// rounded up.
std::uint8_t ScaleCount(CountScale scale, std::uint64_t n, std::uint64_t largest) noexcept;
