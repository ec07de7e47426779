#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// "A,B,C,D" as the command line writes a rectangle: four whole numbers in
// plain decimal digits, at most `maxDigits` of them each (nine keep every
// sum of two within an int); nothing for anything else.
inline std::optional<std::array<int, 4>> ParseFourNumbers(std::string_view text, std::size_t maxDigits)
{
    std::array<int, 4> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == values.size();
        if (last != (comma == std::string_view::npos))
            return std::nullopt;
        const std::string_view digits = text.substr(0, comma);
        if (digits.empty() || digits.size() > maxDigits || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int value = 0;
        for (const char c : digits)
            value = value * 10 + (c - '0');
        values[i] = value;
        text = last ? std::string_view() : text.substr(comma + 1);
    }
    return values;
}
