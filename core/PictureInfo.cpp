/*
 * Maps each picture format to a fixed lower-case name; a value outside the enumeration ends at the
 * same "unknown" as Unknown itself.
 */
#include "PictureInfo.h"

const char* FormatName(PictureFormat format) noexcept
{
    switch (format) {
    case PictureFormat::Bmp:
        return "bmp";
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::Webp:
        return "webp";
    case PictureFormat::Tiff:
        return "tiff";
    case PictureFormat::Pnm:
        return "pnm";
    case PictureFormat::Unknown:
        break;
    }
    return "unknown";
}
