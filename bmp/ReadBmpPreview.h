#pragma once

#include "core/ByteSource.h"
#include "BmpInfo.h"
#include "PreviewSampling.h"

#include "core/PackedBgr.h"

#include <cstdint>
#include <string>
#include <vector>

// A picture's preview: the picture's own size and the pixels that
// PreviewSampling picks of it, in the colours the picture has once read and
// converted to 24 bits. Each pixel is blue | green << 8 | red << 16, which is
// also a QRgb without its alpha.
struct TBmpPreview {
    int pictureWidth = 0;  // 0 x 0 for an empty file, which has no preview
    int pictureHeight = 0;
    TPreviewSampling sampling;
    std::vector<TPackedBgr> pixels;  // sampling.width x sampling.height, top row first

    bool Empty() const noexcept { return pixels.empty(); }
};

// Reads only what the preview shows: of uncompressed and bit-field data the
// sampled rows, and of very wide rows only the bytes of the sampled pixels;
// RLE data a row at a time. Whatever size the file claims, it holds no more
// than the preview and a row's worth of file bytes (RLE: one row of
// indices). Errors are ReadBmpFile's; a picture of more than maxPixels fails.
TBmpPreview ReadBmpPreview(const ByteSource& source, std::uint64_t maxPixels = kDefaultMaxPixels,
                           int limit = kPreviewImageLimit);
TBmpPreview ReadBmpPreviewFile(const std::string& path, std::uint64_t maxPixels = kDefaultMaxPixels,
                               int limit = kPreviewImageLimit);
