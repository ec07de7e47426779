#pragma once

#include <algorithm>

// The largest side of a preview; a bigger picture is sampled down, so even
// a huge one costs little memory to show.
inline constexpr int kPreviewImageLimit = 1024;

// Which pixel of a width x height picture each pixel of its preview shows:
// the one nearest the centre of the preview pixel's area. Rows and columns
// count from the top left.
struct TPreviewSampling {
    int width = 0;   // of the preview
    int height = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
    double step = 1.0;  // picture pixels per preview pixel, never below 1

    int SourceColumn(int x) const { return std::min(sourceWidth - 1, static_cast<int>((x + 0.5) * step)); }
    int SourceRow(int y) const { return std::min(sourceHeight - 1, static_cast<int>((y + 0.5) * step)); }
};

// The sampling of a picture of at least one pixel, down to `limit` on its longer side.
inline TPreviewSampling PreviewSampling(int width, int height, int limit = kPreviewImageLimit)
{
    TPreviewSampling s;
    s.sourceWidth = width;
    s.sourceHeight = height;
    const int longer = std::max(width, height);
    s.step = longer > limit ? static_cast<double>(longer) / limit : 1.0;
    s.width = std::max(1, static_cast<int>(width / s.step));
    s.height = std::max(1, static_cast<int>(height / s.step));
    return s;
}
