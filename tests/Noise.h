#pragma once

// Repeatable pseudo-random bytes for pictures whose every value matters less
// than that many values occur.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<std::uint8_t> Noise(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(bytes);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random() >> 7);
    return out;
}
