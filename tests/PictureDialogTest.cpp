/*
 * Checks the open and save picture dialogs and their preview pane by working the live Qt widgets.
 * The dialog tests share one path: files go into a temporary folder, steps are queued on a script
 * with Then, and Run calls Execute, during which each step inspects or operates the dialog and
 * then closes it. Locals captured by reference carry what a step saw to the expectations that
 * follow Run, when the dialog is finished. The fixture tests skip the dialog and call ShowFile on
 * a pane directly, with real files or a substitute reader. Expected texts are Japanese and are
 * compared as UTF-8.
 */
#include "BmpBuilder.h"
#include "FileDialogSteps.h"
#include "FileHelpers.h"
#include "ModalScript.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "picture/PreviewAsLoaded.h"
#include "ui/TOpenPictureDialog.h"
#include "ui/TPicturePreview.h"
#include "ui/TSavePictureDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace {

// Order matters: element i is compared with filter entry i, while FilterIndex counts from 1, so
// kEntryTexts[0] is the text selected at FilterIndex 1. The same array is the expected
// nameFilters() list of the running dialog.
const char* const kEntryTexts[] = {
    "すべてのファイル (*.bmp;*.ico;*.emf;*.wmf)", "ビットマップ (*.bmp)", "アイコン (*.ico)",
    "エンハンス メタファイル (*.emf)", "メタファイル (*.wmf)",
};

// The files the dialog lists in its current folder, folders left out.
std::set<std::string> ListedFiles(QFileDialog& dialog)
{
    // Stays empty when the model or the view is missing, so a caller waiting for names fails on
    // its own expectation instead of dereferencing null.
    std::set<std::string> names;
    QFileSystemModel* model = FindFileDialogParts(dialog).Model;
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!model || !list)
        return names;
    // The model covers the file system as a tree; the view's root index is the folder on display,
    // so rows are counted below that index and not below the model's own root.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // QFileSystemModel can keep files that fail the name filter as disabled rows instead of
        // hiding them. The enabled flag therefore separates a listed file from one merely present,
        // whichever way the model is set.
        if (!model->isDir(index) && (model->flags(index) & Qt::ItemIsEnabled))
            names.insert(model->fileName(index).toStdString());
    }
    return names;
}

// The set sorts by byte value, so capitals come before small letters: a.bmp and G.BMP join to
// "G.BMP a.bmp". Expected strings must be written in that order. An empty set gives an empty
// string.
std::string Join(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

TEST(PictureDialog, FileTypeListHasTheFivePictureKinds)
{
    const std::vector<TFilterEntry> entries = TPictureDialog::FilterEntries(TPictureDialog::kPictureFilter);
    const std::vector<std::vector<std::string>> patterns = {
        {"*.bmp", "*.ico", "*.emf", "*.wmf"}, {"*.bmp"}, {"*.ico"}, {"*.emf"}, {"*.wmf"},
    };
    // Fatal on purpose: the loop uses i to index two arrays of five, and a longer entry list would
    // read past their ends.
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Text.toStdString(), kEntryTexts[i]) << "entry " << i + 1;
        std::vector<std::string> got;
        for (const QString& pattern : entries[i].Patterns)
            got.push_back(pattern.toStdString());
        EXPECT_EQ(got, patterns[i]) << "entry " << i + 1;
    }
}

// The picture dialogs find a few children of Qt's file dialog by name; when
// a Qt version renames one, this says which and what stops working.
TEST(PictureDialog, FindsTheChildrenOfQtsFileDialogItNeeds)
{
    for (bool forSaving : {false, true}) {
        TOpenPictureDialog open;
        TSavePictureDialog save;
        // The cast gives both branches a common base type; without it the conditional has two
        // unrelated derived classes and does not compile.
        TPictureDialog& picture = forSaving ? static_cast<TPictureDialog&>(save) : open;
        TModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            const TFileDialogParts parts = FindFileDialogParts(dialog);
            // These are EXPECT and not ASSERT, so one run reports each missing child and the step
            // still reaches Cancel.
            EXPECT_NE(parts.Model, nullptr)
                << "no QFileSystemModel in Qt's file dialog: entries of several patterns would list nothing";
            EXPECT_NE(parts.FileTypes, nullptr)
                << "no QComboBox \"fileTypeCombo\" in Qt's file dialog: a typed name would be re-extended";
            EXPECT_NE(parts.FileName, nullptr)
                << "no QLineEdit \"fileNameEdit\" in Qt's file dialog: the last file would show without its folder";
            EXPECT_NE(parts.Grid, nullptr)
                << "Qt's file dialog is no longer laid out on a QGridLayout: the preview pane has no place";
            Cancel(dialog);
        });
        EXPECT_EQ(script.Run([&] { picture.Execute(); }), "") << (forSaving ? "save" : "open");
    }
}

TEST(PictureDialog, RunsWithTheDefaultSettings)
{
    TOpenPictureDialog open;
    TSavePictureDialog save;
    EXPECT_EQ(open.Options(), (TOpenOptions{ofHideReadOnly, ofEnableSizing}));
    EXPECT_EQ(save.Options(), (TOpenOptions{ofHideReadOnly, ofEnableSizing}));

    struct Case {
        const char* name;
        // A reference, so the dialogs run below are the same objects whose options were just
        // checked, and their results can be read after Execute.
        TPictureDialog& dialog;
        QFileDialog::AcceptMode mode;
    };
    const Case cases[] = {{"open", open, QFileDialog::AcceptOpen}, {"save", save, QFileDialog::AcceptSave}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.acceptMode(), c.mode);
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile) << "a typed name must not need to exist";
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite)) << "no overwrite question";
            EXPECT_EQ(dialog.defaultSuffix().toStdString(), "") << "no default extension";
            EXPECT_TRUE(dialog.isSizeGripEnabled()) << "the dialog can be resized";
            EXPECT_TRUE(dialog.isModal());
            QStringList expected;
            for (const char* text : kEntryTexts)
                expected << QString::fromUtf8(text);
            EXPECT_EQ(dialog.nameFilters(), expected);
            EXPECT_EQ(dialog.selectedNameFilter().toStdString(), kEntryTexts[0]);
            EXPECT_EQ(FileNameEdit(dialog)->text().toStdString(), "");

            // The preview pane stands at the right, empty.
            auto* pane = dialog.findChild<TPicturePreview*>();
            ASSERT_NE(pane, nullptr);
            auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
            ASSERT_NE(grid, nullptr);
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(pane), &row, &column, &rowSpan, &columnSpan);
            // Columns count from 0, so in a grid of four columns the pane has to start in column
            // 3.
            EXPECT_EQ(column, grid->columnCount() - 1) << "the pane is not the rightmost column";
            EXPECT_EQ(pane->PictureLabel()->text().toStdString(), "画像:");
            EXPECT_EQ(pane->PreviewArea()->Message().toStdString(), "(なし)");
            EXPECT_FALSE(pane->PreviewButton()->isEnabled());
            EXPECT_EQ(pane->PreviewButton()->toolTip().toStdString(), "プレビュー");
            Cancel(dialog);
        });
        // Starts as true so that the expectation below proves Execute really returned false; a run
        // that never reached Execute would leave it true and fail.
        bool confirmed = true;
        EXPECT_EQ(script.Run([&] { confirmed = c.dialog.Execute(); }), "");
        EXPECT_FALSE(confirmed) << "a cancelled dialog reported a choice";
        EXPECT_EQ(c.dialog.FileName(), "");
        EXPECT_EQ(c.dialog.FilterIndex(), 1);
    }
}

TEST(PictureDialog, OptionsDecideTheDialogsRules)
{
    struct Case {
        const char* what;
        TOpenOptions options;
        QFileDialog::FileMode mode;
        bool confirmOverwrite;
        bool sizeGrip;
    };
    // Each row sets at most one option. The "none" row expects no size grip although the default
    // options include ofEnableSizing, so SetOptions has to replace the old set and not add to it.
    const Case cases[] = {
        {"none", {}, QFileDialog::AnyFile, false, false},
        {"file must exist", {ofFileMustExist}, QFileDialog::ExistingFile, false, false},
        {"overwrite prompt", {ofOverwritePrompt}, QFileDialog::AnyFile, true, false},
        {"sizing", {ofEnableSizing}, QFileDialog::AnyFile, false, true},
    };
    for (const Case& c : cases) {
        TSavePictureDialog save;
        save.SetOptions(c.options);
        TModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.fileMode(), c.mode) << c.what;
            // Qt's option is phrased as a negative, hence the inversion: DontConfirmOverwrite
            // being set means confirmOverwrite is false.
            EXPECT_EQ(!dialog.testOption(QFileDialog::DontConfirmOverwrite), c.confirmOverwrite) << c.what;
            EXPECT_EQ(dialog.isSizeGripEnabled(), c.sizeGrip) << c.what;
            Cancel(dialog);
        });
        EXPECT_EQ(script.Run([&] { save.Execute(); }), "") << c.what;
    }
}

TEST(PictureDialog, EachEntryListsItsKindsOfFile)
{
    TTempDir dir;
    // One byte of content is enough because listing goes by name. The png and txt names match no
    // entry, and G.BMP checks that "*.bmp" ignores case.
    for (const char* name : {"a.bmp", "b.ico", "c.emf", "d.wmf", "e.png", "f.txt", "G.BMP"})
        WriteWholeFile(dir / name, {1});
    // A folder whose name matches the bitmap pattern; ListedFiles skips it, so it must not turn up
    // in the expected names.
    std::filesystem::create_directory(dir / "folder.bmp");

    struct Case {
        int entry;
        const char* listed;
    };
    const Case cases[] = {
        {1, "G.BMP a.bmp b.ico c.emf d.wmf"}, {2, "G.BMP a.bmp"}, {3, "b.ico"}, {4, "c.emf"}, {5, "d.wmf"},
    };
    for (const Case& c : cases) {
        TOpenPictureDialog open;
        open.SetInitialDir(dir.Path().string());
        open.SetFilterIndex(c.entry);
        std::set<std::string> listed;
        TModalScript script;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            // QFileSystemModel fills in from a background thread, so the folder may still look
            // empty when the step starts. qWaitFor keeps events running while it polls, and the
            // assignment inside the condition keeps the latest listing for the check after the
            // dialog has closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return Join(listed = ListedFiles(dialog)) == c.listed; }))
                << "the list never showed " << c.listed;
            Cancel(dialog);
        });
        EXPECT_EQ(script.Run([&] { open.Execute(); }), "");
        EXPECT_EQ(Join(listed), c.listed) << "entry " << c.entry;
    }

    // The same when the user switches to the first entry from another.
    TOpenPictureDialog open;
    open.SetInitialDir(dir.Path().string());
    open.SetFilterIndex(3);
    std::set<std::string> listed;
    TModalScript script;
    script.Then<QFileDialog>([&](QFileDialog& dialog) {
        // Waiting for the icon entry first proves that the starting filter took effect; otherwise
        // the later wait could succeed without a switch having been tested.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Join(ListedFiles(dialog)) == "b.ico"; })) << "the icon entry never listed b.ico";
        ChooseEntry(dialog, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Join(listed = ListedFiles(dialog)) == cases[0].listed; }))
            << "the first entry never listed " << cases[0].listed;
        Cancel(dialog);
    });
    EXPECT_EQ(script.Run([&] { open.Execute(); }), "");
    EXPECT_EQ(Join(listed), cases[0].listed) << "after switching to entry 1";
}

TEST(PictureDialog, ConfirmGivesTheFullPathAndTheEntryAsTyped)
{
    TTempDir dir;
    struct Case {
        const char* typed;
        int startEntry;
        int chosenEntry;
        const char* fileName;
    };
    // Qt's save dialog would turn "out.bmp" into "out.wmf" on a switch to
    // entry 1; the name stays as typed.
    const Case cases[] = {
        {"out.bmp", 2, 1, "out.bmp"},
        {"plain", 1, 3, "plain"},
        {"icon.ico", 3, 2, "icon.ico"},
    };
    // The name is typed first and the entry switched afterwards, since the switch is what could
    // rewrite the extension. For "plain" with entry 3 the result must be the folder plus "plain":
    // no ".ico" is appended, and the chosen entry comes back through FilterIndex.
    for (const Case& c : cases) {
        TSavePictureDialog save;
        save.SetInitialDir(dir.Path().string());
        save.SetFilterIndex(c.startEntry);
        TModalScript script;
        QString shown;
        script.Then<QFileDialog>([&](QFileDialog& dialog) {
            FileNameEdit(dialog)->setText(QString::fromUtf8(c.typed));
            ChooseEntry(dialog, c.chosenEntry);
            // Read before accepting, so a name altered by the switch is told apart from one
            // altered by the confirmation.
            shown = FileNameEdit(dialog)->text();
            if (QPushButton* accept = AcceptButton(dialog))
                accept->click();
        });
        bool confirmed = false;
        EXPECT_EQ(script.Run([&] { confirmed = save.Execute(); }), "") << c.typed;
        EXPECT_TRUE(confirmed) << c.typed;
        EXPECT_EQ(shown.toStdString(), c.typed) << "the name field changed on switching entries";
        EXPECT_EQ(save.FileName(), dir / c.fileName);
        EXPECT_EQ(save.FilterIndex(), c.chosenEntry) << c.typed;
    }
}

// A pane reading bitmaps as the program does.
class PicturePreviewTest : public ::testing::Test {
protected:
    TPicturePreview pane{ReadPreviewAsLoaded};
    TTempDir dir;

    // Packs label, message and button state into one comparable string. " (3x2)||button" means a
    // size in the label, an empty message because a picture is drawn, and an enabled button.
    std::string Texts() const
    {
        return pane.PictureLabel()->text().toStdString() + "|" + pane.PreviewArea()->Message().toStdString() + "|" +
               (pane.PreviewButton()->isEnabled() ? "button" : "no button");
    }
};

TEST_F(PicturePreviewTest, ShowsWhatTheFileHolds)
{
    BmpBuilder bmp;
    bmp.biWidth = 3;
    bmp.biHeight = 2;
    // Rows of 24-bit pixels are padded to four bytes: 3 pixels take 9 bytes, padded to 12, and two
    // rows make 24.
    bmp.pixels.assign(24, 0x80);
    WriteWholeFile(dir / "picture.bmp", bmp.Build());
    WriteWholeFile(dir / "UPPER.BMP", bmp.Build());
    // Bitmap bytes under an icon name: the table expects nothing to be shown, so valid content
    // does not make up for a name of another kind.
    WriteWholeFile(dir / "bitmap.ico", bmp.Build());
    // Thirteen bytes, one short of the 14-byte BMP file header, so the signature is right but the
    // header cannot be complete.
    WriteWholeFile(dir / "broken.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteWholeFile(dir / "drawing.emf", {1, 0, 0, 0});
    std::filesystem::create_directory(dir / "folder.bmp");
    QImage icon(16, 8, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    // Fatal because Qt writes icons through an image plugin; where that is absent, the test stops
    // here instead of blaming the pane.
    ASSERT_TRUE(icon.save(QString::fromStdString(dir / "icon.ico"), "ico"));
    ASSERT_TRUE(icon.save(QString::fromStdString(dir / "icon.png"), "png"));

    struct Case {
        const char* name;
        const char* texts;
    };
    const Case cases[] = {
        {"picture.bmp", " (3x2)||button"},
        {"UPPER.BMP", " (3x2)||button"},
        {"icon.ico", " (16x8)||button"},
        {"missing.bmp", "画像:|(なし)|no button"},
        {"folder.bmp", "画像:|(なし)|no button"},
        {"broken.bmp", "画像:|(なし)|no button"},
        {"bitmap.ico", "画像:|(なし)|no button"},
        {"drawing.emf", "画像:|(なし)|no button"},
        {"icon.png", "画像:|(なし)|no button"},
    };
    for (const Case& c : cases) {
        // One pane serves the whole table, so order adds to the test: missing.bmp comes right
        // after icon.ico and must clear the icon's size, image and button.
        pane.ShowFile(QString::fromStdString(dir / c.name));
        EXPECT_EQ(Texts(), c.texts) << c.name;
    }
    // Back to nothing after a picture.
    pane.ShowFile(QString::fromStdString(dir / "picture.bmp"));
    pane.ShowFile(QString());
    EXPECT_EQ(Texts(), "画像:|(なし)|no button");
}

TEST_F(PicturePreviewTest, PictureThatCannotBeDrawnSaysSo)
{
    WriteWholeFile(dir / "odd.bmp", {1});
    // Readers whose image cannot be drawn: none at all, and one that does not match its size.
    const TPreviewPicture odd[] = {{4, 2, 0, 0, {}}, {4, 2, 2, 2, {0, 0, 0}}};
    // The first two numbers are the size for the label, the next two the size of the image. The
    // second picture claims 2 x 2, four pixels, but carries three values, so it must be refused
    // and not read past its end.
    for (const TPreviewPicture& picture : odd) {
        // Hides the fixture's pane inside the loop, which is why the labels are read directly:
        // Texts() looks at the fixture's pane. The reader ignores its path, so the byte in odd.bmp
        // has no influence on the picture.
        TPicturePreview pane([&](const std::string&) { return picture; });
        pane.ShowFile(QString::fromStdString(dir / "odd.bmp"));
        EXPECT_EQ(pane.PictureLabel()->text().toStdString(), " (4x2)");
        EXPECT_EQ(pane.PreviewArea()->Message().toStdString(), "画像が不正です");
        EXPECT_TRUE(pane.PreviewButton()->isEnabled());
    }
    // An empty file reads as a picture of no pixels.
    WriteWholeFile(dir / "empty.bmp", {});
    // Back to the fixture's pane and its real reader. Unlike a missing file, an empty one still
    // gets a size and an enabled button.
    pane.ShowFile(QString::fromStdString(dir / "empty.bmp"));
    EXPECT_EQ(Texts(), " (0x0)|画像が不正です|button");
}

TEST_F(PicturePreviewTest, DrawsTheWholePictureSampledDown)
{
    // Channels are pushed as blue, green, red, so 0, 0, 0xFF is a red pixel. A row takes 3000 * 3
    // = 9000 bytes, already a multiple of four, so no padding is pushed.
    BmpBuilder wide;
    wide.biWidth = 3000;
    wide.biHeight = 10;
    // Left half red, right half blue: a cropped picture would lose the blue.
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 3000; ++x)
            for (std::uint8_t channel : {std::uint8_t(x < 1500 ? 0 : 0xFF), std::uint8_t(0), std::uint8_t(x < 1500 ? 0xFF : 0)})
                wide.pixels.push_back(channel);
    WriteWholeFile(dir / "wide.bmp", wide.Build());
    pane.ShowFile(QString::fromStdString(dir / "wide.bmp"));
    EXPECT_EQ(pane.PictureLabel()->text().toStdString(), " (3000x10)");
    const QImage image = pane.PreviewArea()->Image();
    // The width is brought down to 1024 and the height follows: 10 * 1024 / 3000 is about 3.4,
    // giving 3 rows.
    ASSERT_EQ(image.size(), QSize(1024, 3)) << "proportions not kept";
    // Opposite corners are compared, as opaque ARGB values: red at the top left, blue at the
    // bottom right.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(1023, 2), 0xFF0000FFu);

    BmpBuilder small;
    small.biWidth = 2;
    small.biHeight = 1;
    // Two pixels in blue, green, red order, then two zero bytes padding the row from 6 to 8. The
    // second pixel, 0x40 0x50 0x60, therefore reads back as 0xFF605040.
    small.pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
    WriteWholeFile(dir / "small.bmp", small.Build());
    pane.ShowFile(QString::fromStdString(dir / "small.bmp"));
    ASSERT_EQ(pane.PreviewArea()->Image().size(), QSize(2, 1)) << "a small picture keeps its size";
    EXPECT_EQ(pane.PreviewArea()->Image().pixel(1, 0), 0xFF605040u);
}

// The most address space this process has held, in KiB: a raster for the
// whole picture shows here even where its pages are never touched.
long PeakAddressSpaceKiB()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    // Remains -1 when the status file cannot be opened or has no VmPeak line; the caller checks
    // for a positive value before trusting a difference.
    long kib = -1;
    // Reads word by word until the VmPeak label, then takes the number after it; the unit that
    // follows is left unread.
    while (status >> field)
        if (field == "VmPeak:" && status >> kib)
            break;
    return kib;
}

TEST_F(PicturePreviewTest, AHugeClaimInASmallFileShowsItsSizeWithoutReadingThePicture)
{
    // 1 KB claiming 16384 x 16384 pixels, the most the budget allows: reading
    // the whole picture would take 768 MiB.
    BmpBuilder claim;
    claim.biWidth = 16384;
    claim.biHeight = 16384;
    // The 960 bytes cover 320 pixels, a small part of the first row, so nearly the whole claimed
    // picture is absent from the file. The pane must still show the size and an image.
    claim.pixels.assign(960, 0x5A);
    WriteWholeFile(dir / "claim.bmp", claim.Build());
    // Both measures are high-water marks that never fall, so each is read right before and right
    // after ShowFile, and the difference is how far that call raised the peak. Linux gives
    // ru_maxrss in KiB, which makes the limit below 64 MiB.
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const long addressSpaceBefore = PeakAddressSpaceKiB();
    pane.ShowFile(QString::fromStdString(dir / "claim.bmp"));
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const long addressSpaceAfter = PeakAddressSpaceKiB();
    EXPECT_EQ(Texts(), " (16384x16384)||button");
    EXPECT_EQ(pane.PreviewArea()->Image().size(), QSize(1024, 1024));
    // The preview and its image are 4 MiB each; the peaks of this process may only rise by a little more.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more resident at the peak";
    // Without this, two failed readings of -1 would differ by 0 and pass the next check. That
    // check allows 256 MiB, well under the 768 MiB a full raster would reserve.
    ASSERT_GT(addressSpaceBefore, 0);
    EXPECT_LT(addressSpaceAfter - addressSpaceBefore, 256 * 1024) << "KiB more address space at the peak";
}

TEST(PictureDialog, PreviewFollowsTheChosenFileAndOpensALargerView)
{
    TTempDir dir;
    BmpBuilder bmp;
    bmp.biWidth = 5;
    bmp.biHeight = 4;
    // Five pixels take 15 bytes, padded to 16, and four rows make 64.
    bmp.pixels.assign(64, 0x40);
    WriteWholeFile(dir / "picture.bmp", bmp.Build());

    TOpenPictureDialog open;
    PreviewAsLoaded(open);
    open.SetInitialDir(dir.Path().string());
    std::string label;
    std::string window;
    bool shownInWindow = false;
    TModalScript script;
    script.Then<QFileDialog>([&](QFileDialog& dialog) {
        QFileSystemModel* model = FindFileDialogParts(dialog).Model;
        auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        auto* pane = dialog.findChild<TPicturePreview*>();
        if (!model || !list || !pane)
            return;
        const QString path = QString::fromStdString(dir / "picture.bmp");
        // The model learns of the file in the background; selecting before its index is valid
        // would select nothing and leave the pane empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(path).isValid(); })) << "the file model never found " << path.toStdString();
        list->setCurrentIndex(model->index(path));  // as a click on the file does
        label = pane->PictureLabel()->text().toStdString();
        // The label is copied before this click, which opens the larger view; the script's next
        // step deals with that window.
        pane->PreviewButton()->click();
        Cancel(dialog);
    });
    // QFileDialog is itself a QDialog, so this step relies on its place in the script, after the
    // file dialog's step, to be given the preview window.
    script.Then<QDialog>([&](QDialog& preview) {
        window = preview.windowTitle().toStdString();
        auto* area = preview.findChild<TPreviewArea*>();
        // At 5 x 4 the picture is far below the 1024 limit and must appear unscaled. A missing
        // preview area leaves the flag false instead of crashing.
        shownInWindow = area && area->Image().size() == QSize(5, 4);
        preview.reject();
    });
    EXPECT_EQ(script.Run([&] { open.Execute(); }), "");
    EXPECT_EQ(label, " (5x4)");
    EXPECT_EQ(window, "プレビュー");
    EXPECT_TRUE(shownInWindow) << "the preview window does not show the picture";
    // Selecting a file and previewing it must not count as choosing it; the name stays empty
    // because the dialog was cancelled.
    EXPECT_EQ(open.FileName(), "") << "a cancelled dialog changed its file name";
}

}  // namespace
