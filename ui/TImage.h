#pragma once

#include "core/TBitmap.h"
#include "ui/ViewHint.h"

#include <string>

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
    // The tooltip goes back to the pixels' values.
    void SetPicture(const TBitmap& picture);

    // What the tooltip says over the picture until the next SetPicture.
    void SetHint(THintFunction hint) { hint_ = std::move(hint); }
    // The tooltip's text over the point (x, y) of the control; empty where
    // there is no picture.
    std::string HintAt(int x, int y) const noexcept;

    bool AutoSize() const noexcept { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // Marks the whole control for redrawing.
    void Invalidate() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FitToPicture();

    TBitmap picture_;
    bool autoSize_ = false;
    THintFunction hint_ = PictureHint;
};
