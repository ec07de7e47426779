#pragma once

#include <cstdint>
#include <string>

// The formats the reader tells apart by content. Unknown is everything else.
enum class PictureFormat { Unknown, Bmp, Png, Jpeg, Webp, Tiff };

// "bmp", "png", "jpeg", "webp", "tiff", or "unknown": the names the batch
// tool's statistics give.
const char* FormatName(PictureFormat format) noexcept;

// What a picture's header says, known before any pixel is read.
struct PictureInfo {
    PictureFormat format = PictureFormat::Unknown;
    int width = 0;
    int height = 0;
    int bitDepth = 0;         // bits of one stored sample (BMP: of one pixel)
    std::string colour;       // "grey", "rgb", "rgba", "palette", "ycbcr", "cmyk", ...
    bool interlaced = false;  // PNG Adam7, or a progressive JPEG

    std::uint64_t Pixels() const noexcept
    {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    }
};
