#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// A colour channel of a 24-bit pixel, by its index, which is also its byte's
// offset in a pixel stored Blue, Green, Red, and the item index of the
// window's axis groups.
enum class Channel : int { Blue = 0, Green = 1, Red = 2 };

inline constexpr int kChannels = 3;

constexpr bool IsChannel(int index) noexcept
{
    return index >= 0 && index < kChannels;
}

// The name the command line, the statistics and the CSV header give it.
constexpr const char* ChannelName(int index) noexcept
{
    constexpr std::array<const char*, kChannels> names{"blue", "green", "red"};
    return IsChannel(index) ? names[static_cast<std::size_t>(index)] : "?";
}

// Its caption in the window: the axis groups' items and the view's hint.
constexpr const char* ChannelCaption(int index) noexcept
{
    constexpr std::array<const char*, kChannels> captions{"Blue", "Green", "Red"};
    return IsChannel(index) ? captions[static_cast<std::size_t>(index)] : "?";
}

// Whether `text` is `lower` (a lower-case name) in any case of ASCII letters.
inline bool SameIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// blue, green or red, or b, g, r, or 0, 1, 2, in any case; nothing otherwise.
inline std::optional<int> ParseChannel(std::string_view text)
{
    constexpr std::array<std::array<std::string_view, 3>, kChannels> spellings{
        {{"blue", "b", "0"}, {"green", "g", "1"}, {"red", "r", "2"}}};
    const auto same = SameIgnoringCase;
    for (int index = 0; index < kChannels; ++index)
        for (std::string_view spelling : spellings[static_cast<std::size_t>(index)])
            if (same(text, spelling))
                return index;
    return std::nullopt;
}

// Throws EInvalidGraphicOperation for an index that names no channel.
void CheckChannel(int index);
