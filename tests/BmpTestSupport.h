#pragma once

// Helpers shared by the BMP tests: pictures as readable text, and checks
// run as an ordinary user.

#include "core/TBitmap.h"

#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A 24-bit raster as text, top row first: "rrggbb rrggbb / rrggbb rrggbb".
inline std::string PictureText(const TBitmap& bitmap)
{
    std::string text;
    for (int r = 0; r < bitmap.Height(); ++r) {
        if (r > 0)
            text += " / ";
        const std::uint8_t* row = bitmap.ScanLine(r);
        for (int x = 0; x < bitmap.Width(); ++x) {
            char pixel[8];
            std::snprintf(pixel, sizeof pixel, "%02x%02x%02x", row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            if (x > 0)
                text += ' ';
            text += pixel;
        }
    }
    return text;
}

// The user id that AsOrdinaryUser takes on when the tests run as root.
inline constexpr uid_t kNobody = 65534;

// Permission bits stop everyone but root, so as root the check runs in a
// child process that has given root up (to kNobody). Returns the text the
// check gave, or nothing when root could not be given up.
inline std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& check)
{
    if (geteuid() != 0)
        return check();
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string text = "\x01";  // no text: the child could not give root up
        if (setgid(kNobody) == 0 && setuid(kNobody) == 0)
            text = check();
        const ssize_t ignored = write(channel[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; child > 0 && (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    if (child < 0 || waitpid(child, nullptr, 0) != child || text == "\x01")
        return std::nullopt;
    return text;
}
