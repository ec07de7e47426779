#pragma once

#include "core/RowSink.h"

#include "core/TBitmap.h"

// Collects the rows into a 24-bit raster (bottom-up, as converted BMP
// pictures are held), for work that needs the whole picture, such as a
// conversion. The raster is made in Begin, so its size is the caller's
// budget; on a failure the caller drops it.
class BitmapSink final : public RowSink {
public:
    void Begin(const PictureInfo& info) override;
    void Row(int y, std::span<const std::uint8_t> bgr) override;
    Raster Target() override;

    const PictureInfo& Info() const noexcept { return info_; }
    TBitmap& Bitmap() noexcept { return bitmap_; }

private:
    PictureInfo info_;
    TBitmap bitmap_;
};
