#pragma once

// The main form on Qt's offscreen platform, driven the way a user drives it:
// real button clicks, the real dialogs answered by a TModalScript.

#include "BmpBuilder.h"
#include "BmpTestSupport.h"
#include "FileDialogSteps.h"
#include "FileHelpers.h"
#include "Mainform.h"
#include "ModalScript.h"
#include "TForm1Access.h"
#include "TempDir.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QTest>

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

// A shown main form for each test, closed the way the user closes it.
class PictureCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_ = std::make_unique<TForm1>(Application);
        form_->show();
    }
    void TearDown() override
    {
        TCloseAction action = caHide;
        form_->FormClose(form_.get(), action);
    }

    TForm1& Form() { return *form_; }
    TBitmap& Source() { return *TForm1Access::Source(*form_); }
    TBitmap& Map() { return *TForm1Access::Map(*form_); }
    const TBitmap& View() { return form_->Image->Picture(); }
    QSize ImageSize() { return form_->Image->size(); }

    // Clicks "Load" and confirms the path in its dialog, having first chosen
    // the file-type entry (counted from 1) when one is given.
    std::string Load(const std::string& path, int entry = 0)
    {
        return AnswerFileDialog(path, entry, false, [&] { form_->LoadButton->click(); });
    }

    std::string CancelLoad()
    {
        TModalScript script;
        script.Then<QFileDialog>(Cancel);
        return script.Run([&] { form_->LoadButton->click(); });
    }

    // Clicks "Save" and confirms the path; an error box that follows is
    // answered and its caption and text are kept in errorBox.
    std::string Save(const std::string& path, int entry = 0, bool expectError = false)
    {
        return AnswerFileDialog(path, entry, expectError, [&] { form_->SaveButton->click(); });
    }

    // Runs `open`, then confirms the path in the file dialog it shows, having
    // first chosen the file-type entry (counted from 1) when one is given;
    // with expectError, an error box that follows is answered and its
    // caption and text are kept in errorBox.
    std::string AnswerFileDialog(const std::string& path, int entry, bool expectError, const std::function<void()>& open)
    {
        TModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            if (entry > 0)
                ChooseEntry(dialog, entry);
            TypeAndConfirm(dialog, QFile::decodeName(QByteArray::fromStdString(path)));
        });
        if (expectError)
            script.Then<QMessageBox>([&](QMessageBox& box) {
                errorBox = box.windowTitle().toStdString() + ": " + box.text().toStdString();
                box.accept();
            });
        return script.Run(open);
    }

    std::string CancelSave()
    {
        TModalScript script;
        script.Then<QFileDialog>(Cancel);
        return script.Run([&] { form_->SaveButton->click(); });
    }

    void Analyse() { form_->Analyse_Button->click(); }

    // What a file dialog showed as it opened. That use was then cancelled
    // after its entry and name were changed, which it must not remember.
    struct TShownDialog {
        std::string name;
        std::string folder;
        std::string entry;
        std::string problems;  // what the modal script saw go wrong
    };

    TShownDialog OpenChangeAndCancel(TButton& button, int otherEntry)
    {
        TShownDialog shown;
        TModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            shown.name = FileNameEdit(dialog)->text().toStdString();
            shown.folder = dialog.directory().absolutePath().toStdString();
            shown.entry = dialog.selectedNameFilter().toStdString();
            ChooseEntry(dialog, otherEntry);
            FileNameEdit(dialog)->setText(QStringLiteral("other.bmp"));
            Cancel(dialog);
        });
        shown.problems = script.Run([&] { button.click(); });
        return shown;
    }

    std::string errorBox;
    TTempDir dir;

private:
    std::unique_ptr<TForm1> form_;
};

// A 24-bit picture given as rows of 0xRRGGBB values, top row first.
inline BmpBuilder Bmp24(const std::vector<std::vector<std::uint32_t>>& rows, bool topDown = false)
{
    BmpBuilder bmp;
    bmp.biWidth = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
    bmp.biHeight = static_cast<std::int32_t>(rows.size()) * (topDown ? -1 : 1);
    const std::size_t rowSize = (3 * static_cast<std::size_t>(bmp.biWidth) + 3) / 4 * 4;
    bmp.biSizeImage = static_cast<std::uint32_t>(rowSize * rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[topDown ? i : rows.size() - 1 - i];
        for (std::uint32_t rgb : row) {
            bmp.pixels.push_back(static_cast<std::uint8_t>(rgb));
            bmp.pixels.push_back(static_cast<std::uint8_t>(rgb >> 8));
            bmp.pixels.push_back(static_cast<std::uint8_t>(rgb >> 16));
        }
        bmp.pixels.resize(bmp.pixels.size() + rowSize - 3 * row.size(), 0);
    }
    return bmp;
}

// The raster's pixel bytes, row by row from the top, padding left out.
inline std::vector<std::uint8_t> PixelBytes(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> bytes;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(bitmap.Width());
    for (int r = 0; r < bitmap.Height(); ++r)
        bytes.insert(bytes.end(), bitmap.ScanLine(r), bitmap.ScanLine(r) + rowBytes);
    return bytes;
}
