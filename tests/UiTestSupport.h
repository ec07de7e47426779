#pragma once

// Helpers for tests that build real windows on Qt's offscreen platform.

#include "ui/TApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One application object for the whole test program, made as the entry
// makes it.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        application_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->SetTitle("Chromaxis");
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<TApplication> application_;
};

// Registered once, however many test files a test program is made of.
inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// What an error box showed while it was up.
struct SeenBox {
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QMessageBox::StandardButton> buttons;
    bool applicationModal = false;
    bool activeModal = false;
    bool plainText = false;
};

// Watches for message boxes from the moment it is made, notes what each
// one shows and dismisses it with its OK button, so a modal box never
// blocks a test.
class ErrorBoxWatcher {
public:
    ErrorBoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    const std::vector<SeenBox>& Boxes() const { return boxes_; }

private:
    void Poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            SeenBox seen;
            seen.text = box->text().toStdString();
            seen.caption = box->windowTitle().toStdString();
            seen.icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                seen.buttons.push_back(box->standardButton(button));
            seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
            seen.activeModal = QApplication::activeModalWidget() == box;
            seen.plainText = box->textFormat() == Qt::PlainText;
            boxes_.push_back(seen);
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        }
    }

    QTimer timer_;
    std::vector<SeenBox> boxes_;
};

// Describes the boxes seen, for failure messages.
inline std::string Describe(const std::vector<SeenBox>& boxes)
{
    std::string out = std::to_string(boxes.size()) + " box(es)";
    for (const SeenBox& box : boxes)
        out += " [\"" + box.caption + "\": \"" + box.text + "\"]";
    return out;
}
