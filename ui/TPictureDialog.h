#pragma once

#include "TPicturePreview.h"

#include <QObject>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QFileSystemModel;
class QGridLayout;
class QLineEdit;
class QWidget;

// The dialog settings a picture dialog honours.
enum TOpenOption {
    ofHideReadOnly,     // no read-only check box (Qt's dialog never has one)
    ofOverwritePrompt,  // ask before an existing file is picked for saving
    ofFileMustExist,    // only the name of an existing file is accepted
    ofEnableSizing,     // the user can resize the dialog
};
using TOpenOptions = std::set<TOpenOption>;

// One entry of the file-type list: the text shown, and the patterns it lists.
struct TFilterEntry {
    QString Text;
    QStringList Patterns;
};

// The children of Qt's own file dialog that a picture dialog needs and Qt
// offers no API for; each is null when this Qt version lacks it.
struct TFileDialogParts {
    QFileSystemModel* Model = nullptr;  // the file list's model, for each entry's own patterns
    QComboBox* FileTypes = nullptr;     // the file-type list, to keep a typed name as typed
    QLineEdit* FileName = nullptr;      // the name field, to show a whole path
    QGridLayout* Grid = nullptr;        // the dialog's layout, to put the preview pane at its right
};
TFileDialogParts FindFileDialogParts(QFileDialog& dialog);

// A modal file dialog with a picture preview pane at its right, on Qt's own
// (non-native) file dialog so the pane can sit in it. The dialog object
// lives as long as its owner and remembers the file and the file-type entry
// last confirmed; a cancelled use changes neither.
class TPictureDialog : public QObject {
    Q_OBJECT

public:
    // The file-type list of every picture dialog, as "text|patterns|..." with
    // the patterns of an entry joined by ";".
    static const char* const kPictureFilter;

    const std::string& FileName() const noexcept { return fileName_; }
    void SetFileName(const std::string& fileName) { fileName_ = fileName; }
    // The entry of the file-type list, counted from 1.
    int FilterIndex() const noexcept { return filterIndex_; }
    void SetFilterIndex(int filterIndex) { filterIndex_ = filterIndex; }
    const std::string& Filter() const noexcept { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    const TOpenOptions& Options() const noexcept { return options_; }
    void SetOptions(const TOpenOptions& options) { options_ = options; }
    const std::string& Title() const noexcept { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& InitialDir() const noexcept { return initialDir_; }
    void SetInitialDir(const std::string& initialDir) { initialDir_ = initialDir; }
    const std::string& DefaultExt() const noexcept { return defaultExt_; }
    void SetDefaultExt(const std::string& defaultExt) { defaultExt_ = defaultExt; }

    // How the preview pane reads a ".bmp" file; without one, bitmaps show no preview.
    void SetPreviewReader(TPreviewReader reader) { readPreview_ = std::move(reader); }

    // Shows the dialog modally. True when the user confirmed a file, whose
    // full path is then FileName; false when cancelled, changing nothing.
    bool Execute();

    // The entries a "text|patterns|..." filter describes.
    static std::vector<TFilterEntry> FilterEntries(const std::string& filter);

protected:
    TPictureDialog(bool forSaving, QObject* owner, bool withPreview = true);

private:
    void Prepare(QFileDialog& dialog, const std::vector<TFilterEntry>& entries);

    bool forSaving_;
    bool withPreview_;
    std::string fileName_;
    int filterIndex_ = 1;
    std::string filter_ = kPictureFilter;
    TOpenOptions options_ = {ofHideReadOnly, ofEnableSizing};
    std::string title_;
    std::string initialDir_;
    std::string defaultExt_;
    TPreviewReader readPreview_;
};
