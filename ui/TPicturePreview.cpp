/*
 * Turns a file path into a drawn picture with a size line above it, or into a short text when
 * there is nothing to draw. ShowFile picks a reader by extension and ends in either ShowNothing or
 * ShowPicture, which between them set the label's text, the area's content and the button's state.
 * Both also update image_, from which ShowLarger fills its modal window when the button is
 * clicked. TPreviewArea does the painting for the pane and for that window.
 */
#include "TPicturePreview.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstddef>

const QString TPicturePreview::kNoPictureText = QStringLiteral("(なし)");
const QString TPicturePreview::kPictureText = QStringLiteral("画像:");
const QString TPicturePreview::kInvalidPictureText = QStringLiteral("画像が不正です");
const QString TPicturePreview::kPreviewText = QStringLiteral("プレビュー");

namespace {

constexpr int kAreaSize = 160;

}  // namespace

QImage PreviewImage(const TPreviewPicture& picture)
{
    const int width = picture.imageWidth;
    const int height = picture.imageHeight;
    // The loop below reads width x height pixels without further checks, so the count must match
    // exactly: 160 x 120 needs 19200. The product is formed in size_t because two large ints could
    // overflow.
    if (width <= 0 || height <= 0 || picture.pixels.size() != std::size_t(width) * std::size_t(height))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        // Source rows follow each other without padding, so at width 160 row 2 starts at pixel
        // 320. The target goes through scanLine instead, since QImage decides its own row stride.
        const TPackedBgr* row = picture.pixels.data() + std::size_t(y) * std::size_t(width);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // A packed colour is a QRgb without its alpha.
        for (int x = 0; x < width; ++x)
            out[x] = 0xFF000000u | row[x];
    }
    return image;
}

TPreviewArea::TPreviewArea(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setMinimumSize(kAreaSize, kAreaSize);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewArea::SetImage(const QImage& image)
{
    image_ = image;
    // paintEvent lets a text win over an image, so an old message would hide the new picture.
    message_.clear();
    update();
}

void TPreviewArea::SetMessage(const QString& message)
{
    image_ = QImage();
    message_ = message;
    update();
}

void TPreviewArea::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    // An area that was given neither image nor text draws an empty string, leaving just the frame.
    if (!message_.isEmpty() || image_.isNull()) {
        painter.drawText(area, Qt::AlignCenter, message_);
        return;
    }
    // Scaled to fit with its proportions kept, and centred.
    QSize size = image_.size();
    // In a 160x160 area a 320x200 picture becomes 160x100 and is then drawn 30 pixels down. A
    // 100x50 one keeps its size, or grows to 160x80 when enlarge_ is set.
    if (enlarge_ || size.width() > area.width() || size.height() > area.height())
        size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2),
                       size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

TPicturePreview::TPicturePreview(TPreviewReader readPreview, QWidget* parent)
    : QWidget(parent),
      readPreview_(std::move(readPreview)),
      pictureLabel_(new QLabel(this)),
      previewArea_(new TPreviewArea(this)),
      previewButton_(new QToolButton(this))
{
    setObjectName(QStringLiteral("PicturePreview"));
    pictureLabel_->setObjectName(QStringLiteral("PictureLabel"));
    previewArea_->setObjectName(QStringLiteral("PreviewArea"));
    previewButton_->setObjectName(QStringLiteral("PreviewButton"));

    previewButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    previewButton_->setToolTip(kPreviewText);
    previewButton_->setAccessibleName(kPreviewText);
    connect(previewButton_, &QToolButton::clicked, this, &TPicturePreview::ShowLarger);

    auto* line = new QHBoxLayout;
    line->addWidget(pictureLabel_, 1);
    line->addWidget(previewButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(line);
    layout->addWidget(previewArea_, 1);

    // Comes last because it uses the label, the area and the button.
    ShowNothing();
}

void TPicturePreview::ShowFile(const QString& path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    // A folder selected in the list is not a file either, and gets the same empty state as a
    // missing name.
    if (path.isEmpty() || !info.isFile()) {
        ShowNothing();
        return;
    }
    if (extension == QLatin1String("bmp")) {
        if (!readPreview_) {
            ShowNothing();
            return;
        }
        TPreviewPicture picture;
        try {
            picture = readPreview_(QFile::encodeName(path).toStdString());
        } catch (...) {
            // A file that does not read simply has no preview.
            ShowNothing();
            return;
        }
        // The label gets the size of the whole picture, not of the sample: a 3000x2000 file
        // sampled at 150x100 reads "(3000x2000)". When the sample is unusable, PreviewImage
        // returns a null image and the size appears with the invalid-picture text.
        ShowPicture(picture.width, picture.height, PreviewImage(picture));
        return;
    }
    if (extension == QLatin1String("ico")) {
        QImageReader reader(path, "ico");
        QImage image;
        if (!reader.read(&image)) {
            ShowNothing();
            return;
        }
        // An icon is decoded here rather than sampled, so the label and the drawing share one
        // size.
        ShowPicture(image.width(), image.height(), image);
        return;
    }
    // Metafiles have no reader here, and other names are no picture at all.
    ShowNothing();
}

void TPicturePreview::ShowNothing()
{
    image_ = QImage();
    pictureLabel_->setText(kPictureText);
    previewArea_->SetMessage(kNoPictureText);
    // With the button off, a click cannot open the larger window while no picture is shown.
    previewButton_->setEnabled(false);
}

void TPicturePreview::ShowPicture(int width, int height, const QImage& image)
{
    image_ = image;
    pictureLabel_->setText(QString::asprintf(" (%dx%d)", width, height));
    if (image.isNull())
        previewArea_->SetMessage(kInvalidPictureText);
    else
        previewArea_->SetImage(image);
    // Enabled for a null image too; ShowLarger then repeats the invalid-picture text.
    previewButton_->setEnabled(true);
}

void TPicturePreview::ShowLarger()
{
    // The window lives on the stack and owns the area and layout, so all of them go when exec
    // returns.
    QDialog window(this);
    window.setObjectName(QStringLiteral("PreviewWindow"));
    window.setWindowTitle(kPreviewText);
    window.setModal(true);
    auto* area = new TPreviewArea(&window);
    area->SetEnlarge(true);
    if (image_.isNull())
        area->SetMessage(kInvalidPictureText);
    else
        area->SetImage(image_);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(area);

    // At natural size where the screen allows, and never smaller than the pane.
    QSize size = image_.isNull() ? QSize(kAreaSize, kAreaSize) : image_.size();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a screen with 1920x1040 available the room is 1440x780, and a 3000x2000 image is
        // scaled to 1170x780.
        const QSize room = screen->availableSize() * 3 / 4;
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room, Qt::KeepAspectRatio);
    }
    // Each side is raised to 320 on its own, so 400x100 becomes 400x320; the area still keeps the
    // picture's proportions inside. Since this follows the screen limit, the minimum wins on a
    // very small screen.
    size = size.expandedTo(QSize(2 * kAreaSize, 2 * kAreaSize));
    window.resize(size + QSize(24, 24));
    window.exec();
}
