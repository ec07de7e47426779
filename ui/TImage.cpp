/*
 * Draws a picture from its raster, at natural size or scaled, and turns mouse positions back into
 * picture pixels for tooltips and Shift-drag selections. The setters for picture, zoom, smoothing
 * and outline store their value and ask for a repaint; paintEvent reads them later and leaves
 * scaled drawing to PaintScaled. A drag lives in dragFrom_ from press to release, when OnSelect
 * goes out through the application. SetPicture resets hint, smoothing and outline, so a caller
 * sets its own after it.
 */
#include "TImage.h"

#include "TApplication.h"

#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstring>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Only the exposed part is painted, and what lies outside the picture
    // shows the parent's background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TImage::SetPicture(const TBitmap& picture)
{
    picture_ = picture;
    hint_ = PictureHint;
    smooth_ = true;
    outline_.reset();
    // A drag under way ends with the old picture, whose pixel it started from: the later release
    // goes to QWidget and OnSelect does not run.
    dragFrom_.reset();
    FitToPicture();
    update();
}

void TImage::SetAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    FitToPicture();
}

void TImage::FitToPicture()
{
    if (!autoSize_ || picture_.Empty())
        return;
    // Rounded up so that a partly covered last pixel has room: 101 pixels at zoom 0.5 need 50.5
    // and get 51.
    if (zoom_ == 1)
        resize(picture_.Width(), picture_.Height());
    else
        resize(std::max(1, static_cast<int>(std::ceil(picture_.Width() * zoom_))),
               std::max(1, static_cast<int>(std::ceil(picture_.Height() * zoom_))));
}

void TImage::SetZoom(double zoom)
{
    // The negated test refuses NaN along with zero and negatives; the divisions by zoom_ elsewhere
    // rely on a positive value.
    if (!(zoom > 0) || zoom == zoom_)
        return;
    zoom_ = zoom;
    FitToPicture();
    update();
}

void TImage::SetSmooth(bool smooth)
{
    smooth_ = smooth;
    update();
}

QPoint TImage::PicturePointAt(QPoint point) const noexcept
{
    if (zoom_ == 1)
        return point;
    // Floor, because a plain cast rounds towards zero: at zoom 2, x = -1 gives -0.5 and so pixel
    // -1, off the picture, where a cast would name pixel 0.
    return {static_cast<int>(std::floor(point.x() / zoom_)), static_cast<int>(std::floor(point.y() / zoom_))};
}

QPoint TImage::OnPicture(QPoint point) const noexcept
{
    const QPoint at = PicturePointAt(point);
    // A drag may run past the edge: on a picture 100 wide, pixel 130 becomes 99. The inner max
    // keeps the upper bound from falling below 0 for an empty picture, which std::clamp does not
    // allow.
    return {std::clamp(at.x(), 0, std::max(0, picture_.Width() - 1)), std::clamp(at.y(), 0, std::max(0, picture_.Height() - 1))};
}

void TImage::SetOutline(std::optional<QRect> outline)
{
    outline_ = outline && !outline->isEmpty() ? outline : std::nullopt;
    update();
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ShiftModifier) || !OnSelect || picture_.Empty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragFrom_ = OnPicture(event->position().toPoint());
    SetOutline(QRect(*dragFrom_, *dragFrom_));
    event->accept();
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    // dragFrom_ alone tells whether a drag is under way, so letting go of Shift midway does not
    // end it.
    if (!dragFrom_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    SetOutline(QRect(*dragFrom_, OnPicture(event->position().toPoint())).normalized());
    event->accept();
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragFrom_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint from = *dragFrom_;
    const QPoint to = OnPicture(event->position().toPoint());
    // Cleared before the handler runs, so a handler that sets a new picture finds no drag under
    // way. from and to keep the order of press and release.
    dragFrom_.reset();
    SetOutline(QRect(from, to).normalized());
    event->accept();
    if (Application)
        Application->Dispatch(OnSelect, this, from, to);
}

void TImage::paintEvent(QPaintEvent* event)
{
    const TBitmap& picture = picture_;
    const TPixelFormat format = picture.PixelFormat();
    // The view is given 24-bit pictures; a 32-bit one draws as well, others
    // leave the background showing.
    if (picture.Empty() || (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit))
        return;
    const QImage::Format imageFormat = format == TPixelFormat::pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32;
    const int bytesPerPixel = format == TPixelFormat::pf24bit ? 3 : 4;

    QPainter painter(this);
    if (zoom_ != 1) {
        for (const QRect& exposed : event->region())
            PaintScaled(painter, exposed);
    }
    // Empty when zoomed, so the loop below copies nothing after PaintScaled and both ways meet at
    // the outline.
    const QRect pictureRect(0, 0, zoom_ == 1 ? picture.Width() : 0, zoom_ == 1 ? picture.Height() : 0);
    for (const QRect& exposed : event->region()) {
        const QRect area = exposed.intersected(pictureRect);
        if (area.isEmpty())
            continue;
        // Only this part is copied, into an image no larger than the screen.
        QImage part(area.size(), imageFormat);
        const std::size_t bytes = static_cast<std::size_t>(area.width()) * bytesPerPixel;
        // Row by row, because QImage pads its lines to four bytes: 5 pixels of 24 bits take 15
        // bytes in a line of 16.
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(part.scanLine(y), picture.ScanLine(area.top() + y) + static_cast<std::size_t>(area.left()) * bytesPerPixel,
                        bytes);
        painter.drawImage(area.topLeft(), part);
    }
    if (outline_) {
        // Around the outlined pixels, on the pixels just inside its edge.
        const QRect& o = *outline_;
        const QRect drawn(static_cast<int>(std::floor(o.left() * zoom_)), static_cast<int>(std::floor(o.top() * zoom_)),
                          std::max(1, static_cast<int>(std::ceil(o.width() * zoom_))),
                          std::max(1, static_cast<int>(std::ceil(o.height() * zoom_))));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::yellow, 1, Qt::SolidLine));
        // A one-pixel pen reaches one pixel past the rectangle's size, hence the -1: pixels 3 to 6
        // at zoom 2 give left 6 and width 8, and the line runs from 6 to 13.
        painter.drawRect(drawn.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(drawn.adjusted(0, 0, -1, -1));
    }
}

void TImage::PaintScaled(QPainter& painter, const QRect& exposed)
{
    const TBitmap& picture = picture_;
    const bool bgr = picture.PixelFormat() == TPixelFormat::pf24bit;
    const int bytesPerPixel = bgr ? 3 : 4;
    // The picture's pixels under the exposed part, whole pixels only.
    const int left = std::max(0, static_cast<int>(std::floor(exposed.left() / zoom_)));
    const int top = std::max(0, static_cast<int>(std::floor(exposed.top() / zoom_)));
    // The right and bottom ends are exclusive and take one spare pixel: at zoom 2, exposed columns
    // 10 to 19 give left 5 and right 20 / 2 + 1 = 11, so pixels 5 to 10 are copied. The clip below
    // cuts off the surplus.
    const int right = std::min(picture.Width(), static_cast<int>(std::ceil((exposed.right() + 1) / zoom_)) + 1);
    const int bottom = std::min(picture.Height(), static_cast<int>(std::ceil((exposed.bottom() + 1) / zoom_)) + 1);
    if (left >= right || top >= bottom)
        return;
    QImage part(right - left, bottom - top, bgr ? QImage::Format_BGR888 : QImage::Format_RGB32);
    const std::size_t bytes = static_cast<std::size_t>(right - left) * bytesPerPixel;
    for (int y = top; y < bottom; ++y)
        std::memcpy(part.scanLine(y - top), picture.ScanLine(y) + static_cast<std::size_t>(left) * bytesPerPixel, bytes);
    // Shrunk, a picture is smoothed, as a photo viewer shows it; enlarged,
    // and a map always, every pixel is a square of one colour.
    const bool smooth = smooth_ && zoom_ < 1;
    const QSize drawnSize(std::max(1, static_cast<int>(std::lround((right - left) * zoom_))),
                          std::max(1, static_cast<int>(std::lround((bottom - top) * zoom_))));
    const QImage drawn = smooth ? part.scaled(drawnSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : part;
    painter.save();
    painter.setClipRect(exposed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (smooth)
        painter.drawImage(QPointF(left * zoom_, top * zoom_), drawn);
    else
        painter.drawImage(QRectF(left * zoom_, top * zoom_, (right - left) * zoom_, (bottom - top) * zoom_), drawn);
    // Lifts the clip, which would otherwise cut off the next exposed part and the outline.
    painter.restore();
}

std::string TImage::HintAt(int x, int y) const noexcept
{
    try {
        // The picture's own pixel, whatever the zoom.
        const QPoint at = PicturePointAt({x, y});
        return hint_ ? hint_(picture_, at.x(), at.y()) : std::string();
    } catch (...) {
        return {};  // no memory for the text: no tooltip
    }
}

bool TImage::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const std::string text = HintAt(help->pos().x(), help->pos().y());
    if (text.empty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
    }
    // True even without a text, so that QWidget does not show a tooltip of its own.
    return true;
}
