#pragma once

#include "core/PackedBgr.h"

#include <QFrame>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;

// What a preview shows of a bitmap file: the picture's own size and a small
// image sampled from it, in the colours loading would give.
struct TPreviewPicture {
    int width = 0;  // the picture's
    int height = 0;
    int imageWidth = 0;  // the sampled image's
    int imageHeight = 0;
    std::vector<TPackedBgr> pixels;  // imageWidth x imageHeight, top row first; empty when nothing can be drawn
};

// Reads a bitmap file's preview, or throws. The picture dialogs are given
// one, so that they preview bitmaps as the program loads them while reading
// no more of a file than the preview shows.
using TPreviewReader = std::function<TPreviewPicture(const std::string& path)>;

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
    TPicturePreview(TPreviewReader readPreview, QWidget* parent = nullptr);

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

    TPreviewReader readPreview_;
    QImage image_;
    QLabel* pictureLabel_;
    TPreviewArea* previewArea_;
    QToolButton* previewButton_;
};

// The preview's sampled image, drawable; null when it has no pixels or does
// not match its stated size.
QImage PreviewImage(const TPreviewPicture& picture);
