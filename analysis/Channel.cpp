#include "Channel.h"

#include "core/Exception.h"

void CheckChannel(int index)
{
    if (!IsChannel(index))
        throw EInvalidGraphicOperation("Invalid channel index");
}
