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
    void Oriented(int orientation) override { orientation_ = orientation; }

    // After the rows: the raster turned as its orientation asks (mirrored,
    // turned or transposed), into a new raster where its sides swap.
    void TurnAsShown();

    const PictureInfo& Info() const noexcept { return info_; }
    TBitmap& Bitmap() noexcept { return bitmap_; }

private:
    PictureInfo info_;
    TBitmap bitmap_;
    int orientation_ = 1;
};
