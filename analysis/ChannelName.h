#pragma once

// The name of a channel index as the command line and the CSV header give
// it: 0 blue, 1 green, 2 red.
inline constexpr const char* ChannelName(int channel) noexcept
{
    constexpr const char* names[3] = {"blue", "green", "red"};
    return channel >= 0 && channel < 3 ? names[channel] : "?";
}
