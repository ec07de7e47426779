#include "TPictureDialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>

const char* const TPictureDialog::kPictureFilter =
    "すべてのファイル (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|"
    "ビットマップ (*.bmp)|*.bmp|"
    "アイコン (*.ico)|*.ico|"
    "エンハンス メタファイル (*.emf)|*.emf|"
    "メタファイル (*.wmf)|*.wmf";

namespace {

// Qt's save dialog rewrites the extension of a typed name to that of the
// file-type entry the user switches to. A name is used as typed here, so
// this puts back the text the line held before the switch.
class TTypedNameKeeper : public QObject {
public:
    TTypedNameKeeper(QComboBox* types, QLineEdit* name) : QObject(types), name_(name)
    {
        types->installEventFilter(this);
        // Changes of index come before Qt's own handling of the activation...
        connect(types, &QComboBox::currentIndexChanged, this, [this] { typed_ = name_->text(); });
        // ...and this runs after it, being connected later.
        connect(types, &QComboBox::activated, this, [this] {
            if (name_->text() != typed_)
                name_->setText(typed_);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Taken before the list can open or the keyboard can pick an entry,
        // which also covers picking the entry that is already chosen.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel)
            typed_ = name_->text();
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* name_;
    QString typed_;
};

}  // namespace

// Qt offers no API for these, so they are looked up by the names and shapes
// Qt 6 gives them; a renamed child shows in PictureDialogTest, not here.
TFileDialogParts FindFileDialogParts(QFileDialog& dialog)
{
    TFileDialogParts parts;
    parts.Model = dialog.findChild<QFileSystemModel*>();
    parts.FileTypes = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    parts.FileName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    parts.Grid = qobject_cast<QGridLayout*>(dialog.layout());
    return parts;
}

namespace {

QWidget* OwnerWindow(QObject* owner)
{
    auto* widget = qobject_cast<QWidget*>(owner);
    return widget ? widget->window() : nullptr;
}

}  // namespace

TPictureDialog::TPictureDialog(bool forSaving, QObject* owner, bool withPreview) :
    QObject(owner), forSaving_(forSaving), withPreview_(withPreview)
{
}

std::vector<TFilterEntry> TPictureDialog::FilterEntries(const std::string& filter)
{
    std::vector<TFilterEntry> entries;
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries.push_back({parts[i], parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)});
    return entries;
}

bool TPictureDialog::Execute()
{
    const std::vector<TFilterEntry> entries = FilterEntries(filter_);
    QFileDialog dialog(OwnerWindow(parent()));
    Prepare(dialog, entries);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;

    std::string fileName = QFile::encodeName(files.first()).toStdString();
    int filterIndex = filterIndex_;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Text == dialog.selectedNameFilter())
            filterIndex = static_cast<int>(i) + 1;
    fileName_ = std::move(fileName);
    filterIndex_ = filterIndex;
    return true;
}

void TPictureDialog::Prepare(QFileDialog& dialog, const std::vector<TFilterEntry>& entries)
{
    if (!withPreview_)
        dialog.setObjectName(QStringLiteral("SaveDialog"));
    else
        dialog.setObjectName(forSaving_ ? QStringLiteral("SavePictureDialog") : QStringLiteral("OpenPictureDialog"));
    // Qt's own dialog, so that the preview pane can sit in it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(forSaving_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(options_.contains(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options_.contains(ofOverwritePrompt));
    dialog.setSizeGripEnabled(options_.contains(ofEnableSizing));
    if (!title_.empty())
        dialog.setWindowTitle(QString::fromStdString(title_));
    dialog.setDefaultSuffix(QString::fromStdString(defaultExt_));

    QStringList texts;
    for (const TFilterEntry& entry : entries)
        texts << entry.Text;
    dialog.setNameFilters(texts);

    // Qt takes the patterns from between the parentheses and splits them only
    // at blanks, so an entry of several patterns joined by ";" would list
    // nothing; the file list is given each entry's own patterns instead.
    const TFileDialogParts parts = FindFileDialogParts(dialog);
    auto listEntry = [model = parts.Model, entries](int index) {
        if (model && index >= 0 && static_cast<std::size_t>(index) < entries.size())
            model->setNameFilters(entries[index].Patterns);
    };
    // Emitted after Qt has applied its own reading of the entry's text.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [listEntry, entries](const QString& text) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Text == text)
                listEntry(static_cast<int>(i));
    });
    if (forSaving_ && parts.FileTypes && parts.FileName)
        new TTypedNameKeeper(parts.FileTypes, parts.FileName);

    if (!texts.isEmpty()) {
        const bool known = filterIndex_ >= 1 && filterIndex_ <= texts.size();
        const int index = known ? filterIndex_ - 1 : 0;
        // Chosen before the file name, which Qt would otherwise re-extend.
        dialog.selectNameFilter(texts[index]);
        listEntry(index);
    }
    if (!fileName_.empty()) {
        // Opens the file's folder with the file selected; the name field then
        // shows the whole path, where Qt would show only the file's name.
        const QString path = QFile::decodeName(QByteArray::fromStdString(fileName_));
        dialog.selectFile(path);
        if (parts.FileName)
            parts.FileName->setText(path);
    } else if (!initialDir_.empty())
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(initialDir_)));

    if (!withPreview_)
        return;
    auto* preview = new TPicturePreview(readPreview_, &dialog);
    connect(&dialog, &QFileDialog::currentChanged, preview, &TPicturePreview::ShowFile);
    if (QGridLayout* grid = parts.Grid)
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
}
