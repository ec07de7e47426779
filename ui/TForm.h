#pragma once

#include "Classes.h"

#include <QWidget>

#include <functional>
#include <string>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TDropFileEvent = std::function<void(TObject* Sender, const std::string& FileName)>;

// A top-level window made from a form description. Left and Top place its
// outer frame on the screen, and its designed size is its outer size too:
// once a window manager shows how wide its frame is, the client area
// shrinks to make room for it. A frame that would not lie wholly on the
// screen's available area when first shown is brought onto it (FitOnScreen);
// one that fits opens exactly where and as large as designed.
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)

public:
    explicit TForm(QWidget* parent = nullptr);

    // The first show brings the window's frame onto the screen where it
    // would not lie wholly on it.
    void setVisible(bool visible) override;

    int Left() const { return frameGeometry().x(); }
    int Top() const { return frameGeometry().y(); }
    void SetLeft(int left) { move(left, frameGeometry().y()); }
    void SetTop(int top) { move(frameGeometry().x(), top); }

    // Runs when the window is about to close, with the action proposed;
    // caNone keeps it open.
    TCloseEvent OnClose;

    // Runs when a file from a file manager is dropped on the window, with
    // its path; only the first file of a drop counts. Without a handler, or
    // when the first item of a drag is not a local file, the drag is refused.
    // (The window takes drags only once setAcceptDrops(true) is called.)
    TDropFileEvent OnDropFile;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FitFrame();
    void KeepOnScreen();
    bool TakesDrop(QDropEvent* event) const;

    bool frameFitted_ = false;
    bool shown_ = false;
};
