#pragma once

#include "core/TBitmap.h"
#include "ui/Classes.h"
#include "ui/ViewHint.h"

#include <functional>
#include <optional>
#include <string>

#include <QRect>
#include <QWidget>

// A rectangle dragged out on the view with Shift held: the pixels of the
// picture at its two corners, each on the picture, in any order.
using TSelectEvent = std::function<void(TObject* Sender, QPoint from, QPoint to)>;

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

    // The scale the picture is drawn on, 1 its natural size: each pixel
    // drawn as a square of Zoom() screen pixels, the picture smoothed only
    // when it is drawn smaller and Smooth is on (SetPicture turns it on). The picture, the tooltip's
    // pixel and what is saved stay the picture's own.
    double Zoom() const noexcept { return zoom_; }
    void SetZoom(double zoom);
    bool Smooth() const noexcept { return smooth_; }
    void SetSmooth(bool smooth);
    // The picture's pixel under the point (x, y) of the control; it may lie
    // off the picture.
    QPoint PicturePointAt(QPoint point) const noexcept;

    // A rectangle of the picture's pixels drawn as an outline over it, none
    // when empty; SetPicture takes it away.
    void SetOutline(std::optional<QRect> outline);
    const std::optional<QRect>& Outline() const noexcept { return outline_; }

    // Runs when a drag with Shift held ends; while it lasts the rectangle is
    // outlined. Without a handler a drag does nothing.
    TSelectEvent OnSelect;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FitToPicture();
    void PaintScaled(QPainter& painter, const QRect& exposed);
    QPoint OnPicture(QPoint point) const noexcept;

    TBitmap picture_;
    double zoom_ = 1;
    bool smooth_ = false;
    std::optional<QRect> outline_;
    std::optional<QPoint> dragFrom_;
    bool autoSize_ = false;
    THintFunction hint_ = PictureHint;
};
