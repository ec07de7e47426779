#pragma once

#include <cstdint>
#include <string>

// What a picture's header says, known before any pixel is read.
struct PictureInfo {
    std::string format;       // "bmp", "png" or "jpeg"
    int width = 0;
    int height = 0;
    int bitDepth = 0;         // bits of one stored sample: PNG 1..16, JPEG 8
    std::string colour;       // PNG "grey", "grey+alpha", "rgb", "rgba", "palette"; JPEG "grey", "ycbcr", "rgb"
    bool interlaced = false;  // PNG Adam7, or a progressive JPEG

    std::uint64_t Pixels() const noexcept
    {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    }
};
