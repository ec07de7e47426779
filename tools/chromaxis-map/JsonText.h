#pragma once

#include <string>
#include <string_view>

// text as a JSON string, quotes included. File names are bytes, not always
// UTF-8: a byte that does not belong to a valid UTF-8 sequence becomes
// U+FFFD, so the line stays valid JSON.
std::string JsonString(std::string_view text);
