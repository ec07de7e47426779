#pragma once

#include "core/TBitmap.h"

#include <QFrame>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QToolButton;

// Reads a bitmap file into a 24-bit raster, or throws. The picture dialogs
// are given one, so that they preview bitmaps exactly as the program loads them.
using TBitmapReader = std::function<void(const std::string& path, TBitmap& bitmap)>;

// Draws a picture scaled to fit, its proportions kept, centred; or, without
// one, a short text in the middle.
class TPreviewArea : public QFrame {
    Q_OBJECT

public:
    explicit TPreviewArea(QWidget* parent = nullptr);

    void SetImage(const QImage& image);
    void SetMessage(const QString& message);
    // Off: a picture smaller than the area keeps its natural size.
    void SetEnlarge(bool enlarge) { enlarge_ = enlarge; }

    // What the area shows: the text, or empty while it draws a picture.
    const QString& Message() const noexcept { return message_; }
    const QImage& Image() const noexcept { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QString message_;
    bool enlarge_ = false;
};

// The pane beside a picture dialog's file list: a line naming the picture's
// size, the preview area and a button that shows the picture larger. It is
// decoration; nothing reads anything back from it.
class TPicturePreview : public QWidget {
    Q_OBJECT

public:
    TPicturePreview(TBitmapReader readBitmap, QWidget* parent = nullptr);

    // Tries to read the named file as the kind of picture its extension
    // names, and shows it or "(なし)".
    void ShowFile(const QString& path);

    QLabel* PictureLabel() const noexcept { return pictureLabel_; }
    TPreviewArea* PreviewArea() const noexcept { return previewArea_; }
    QToolButton* PreviewButton() const noexcept { return previewButton_; }

    static const QString kNoPictureText;     // "(なし)"
    static const QString kPictureText;       // "画像:"
    static const QString kInvalidPictureText;  // "画像が不正です"
    static const QString kPreviewText;       // "プレビュー"

private:
    void ShowNothing();
    void ShowPicture(int width, int height, const QImage& image);
    void ShowLarger();

    TBitmapReader readBitmap_;
    QImage image_;
    QLabel* pictureLabel_;
    TPreviewArea* previewArea_;
    QToolButton* previewButton_;
};

// The largest side of the image a preview keeps of a bitmap; a bigger
// picture is sampled down, so even a huge one costs little memory here.
inline constexpr int kPreviewImageLimit = 1024;

// A drawable image of a 24- or 32-bit raster, sampled down to at most
// kPreviewImageLimit on its longer side. Null for any other depth.
QImage PreviewImage(const TBitmap& bitmap);
