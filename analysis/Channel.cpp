/*
 * Turns an item index into its channel; -1 or 3 throws instead.
 */
#include "Channel.h"

#include "core/Exception.h"

Channel SelectedChannel(int itemIndex)
{
    const std::optional<Channel> channel = ChannelAt(itemIndex);
    if (!channel)
        throw EInvalidGraphicOperation("Invalid channel index");
    return *channel;
}
