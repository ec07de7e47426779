#include "TImage.h"

#include <QHelpEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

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
    if (autoSize_ && !picture_.Empty())
        resize(picture_.Width(), picture_.Height());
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
    const QRect pictureRect(0, 0, picture.Width(), picture.Height());
    for (const QRect& exposed : event->region()) {
        const QRect area = exposed.intersected(pictureRect);
        if (area.isEmpty())
            continue;
        // Only this part is copied, into an image no larger than the screen.
        QImage part(area.size(), imageFormat);
        const std::size_t bytes = static_cast<std::size_t>(area.width()) * bytesPerPixel;
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(part.scanLine(y), picture.ScanLine(area.top() + y) + static_cast<std::size_t>(area.left()) * bytesPerPixel,
                        bytes);
        painter.drawImage(area.topLeft(), part);
    }
}

std::string TImage::HintAt(int x, int y) const noexcept
{
    try {
        return hint_ ? hint_(picture_, x, y) : std::string();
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
    return true;
}
