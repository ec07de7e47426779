#pragma once

#include "core/PackedBgr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// A colour channel of a 24-bit pixel. Its index is its byte's offset in a
// pixel stored Blue, Green, Red, and the item index of the window's axis
// groups.
enum class Channel : int { Blue = 0, Green = 1, Red = 2 };

inline constexpr int kChannels = 3;
inline constexpr std::array<Channel, kChannels> kEveryChannel{Channel::Blue, Channel::Green, Channel::Red};

// Its index: its byte's offset in a pixel, its item in an axis group.
constexpr int IndexOf(Channel channel) noexcept
{
    return static_cast<int>(channel);
}

// The channel at `index`, or nothing for an index that names none.
constexpr std::optional<Channel> ChannelAt(int index) noexcept
{
    if (index < 0 || index >= kChannels)
        return std::nullopt;
    return static_cast<Channel>(index);
}

// The channel an axis group's selected item names; an index that names none
// throws EInvalidGraphicOperation, as an analysis of it always has.
Channel SelectedChannel(int itemIndex);

constexpr std::uint8_t ChannelOf(TPackedBgr colour, Channel channel) noexcept
{
    return ChannelOf(colour, IndexOf(channel));
}

// The name the command line, the statistics and the CSV header give it.
constexpr const char* ChannelName(Channel channel) noexcept
{
    constexpr std::array<const char*, kChannels> names{"blue", "green", "red"};
    return ChannelAt(IndexOf(channel)) ? names[static_cast<std::size_t>(channel)] : "?";
}

// Its caption in the window: the axis groups' items and the view's hint.
constexpr const char* ChannelCaption(Channel channel) noexcept
{
    constexpr std::array<const char*, kChannels> captions{"Blue", "Green", "Red"};
    return ChannelAt(IndexOf(channel)) ? captions[static_cast<std::size_t>(channel)] : "?";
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
inline std::optional<Channel> ParseChannel(std::string_view text)
{
    constexpr std::array<std::array<std::string_view, 2>, kChannels> shortSpellings{{{"b", "0"}, {"g", "1"}, {"r", "2"}}};
    for (const Channel channel : kEveryChannel) {
        if (SameIgnoringCase(text, ChannelName(channel)))
            return channel;
        for (std::string_view spelling : shortSpellings[static_cast<std::size_t>(channel)])
            if (SameIgnoringCase(text, spelling))
                return channel;
    }
    return std::nullopt;
}
