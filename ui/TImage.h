#pragma once

#include "core/TBitmap.h"

#include <QWidget>

// Shows a picture at its natural size from its top-left corner, never
// stretched or centred. It holds its own copy of the raster it is given and
// paints only the part that is exposed, straight from that raster, so even a
// huge picture costs no second full-size copy.
class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    explicit TImage(QWidget* parent = nullptr);

    const TBitmap& Picture() const noexcept { return picture_; }
    // Replaces the picture; with AutoSize on, a picture with pixels sizes
    // the control to itself, and one of no width or height leaves the size.
    void SetPicture(const TBitmap& picture);

    bool AutoSize() const noexcept { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // Marks the whole control for redrawing.
    void Invalidate() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FitToPicture();

    TBitmap picture_;
    bool autoSize_ = false;
};
