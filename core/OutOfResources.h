#pragma once

// The one way memory that is refused becomes the program's error: an
// EOutOfResources with the system's text.

#include "Exception.h"

#include <new>
#include <utility>

[[noreturn]] inline void ThrowOutOfResources()
{
    throw EOutOfResources(kOutOfResourcesMessage);
}

// Runs an allocating step; a bad_alloc from it leaves as EOutOfResources.
template <typename Step>
decltype(auto) TranslateBadAlloc(Step&& step)
{
    try {
        return std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
        ThrowOutOfResources();
    }
}
