/*
 * Makes a file name fit to stand in a one-line message. A first pass walks the name and returns it
 * unchanged if nothing needs escaping; otherwise a second pass rebuilds it inside $'...'. Both
 * passes step with Utf8Length, so they agree on where characters begin.
 */
#include "QuotedName.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 character at `at`, or 0.
std::size_t Utf8Length(const std::string& s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte characters need no overlong test
    // below.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    // A character cut short by the end of the name is malformed; this also keeps byte() inside the
    // string.
    if (at + length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Six bits per byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's end.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    // C1 controls move a terminal as well as C0 ones do.
    if (code >= 0x80 && code <= 0x9F)
        return 0;
    return length;
}

bool Control(std::uint8_t c)
{
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string QuotedName(const std::string& name)
{
    bool plain = true;
    for (std::size_t i = 0; i < name.size() && plain;) {
        const std::size_t length = Utf8Length(name, i);
        plain = length != 0 && !(length == 1 && Control(static_cast<std::uint8_t>(name[i])));
        // A length of 0 does not advance, but plain is then false and ends the loop.
        i += length;
    }
    if (plain)
        return name;
    std::string quoted = "$'";
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8Length(name, i);
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (length > 1) {
            quoted.append(name, i, length);
            i += length;
            continue;
        }
        // From here one byte is taken, ASCII or malformed, and the next byte is tried afresh.
        ++i;
        switch (c) {
        case '\n': quoted += "\\n"; continue;
        case '\t': quoted += "\\t"; continue;
        case '\r': quoted += "\\r"; continue;
        case 0x1B: quoted += "\\e"; continue;
        case '\\': quoted += "\\\\"; continue;
        case '\'': quoted += "\\'"; continue;
        default: break;
        }
        if (length == 1 && !Control(c)) {
            quoted += static_cast<char>(c);
        } else {
            // Three digits in every case, so a digit that follows in the name is not read as part
            // of the escape: 0x07 gives \007, 0x9B gives \233.
            const char digits[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
            quoted += digits;
        }
    }
    return quoted + "'";
}
