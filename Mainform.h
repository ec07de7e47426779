#pragma once

#include "analysis/Channel.h"
#include "analysis/CountScale.h"
#include "core/TBitmap.h"
#include "picture/MapAnalysis.h"
#include "picture/MapMenu.h"
#include "picture/ShowDistributionMap.h"
#include "picture/ViewSelection.h"
#include "ui/Classes.h"
#include "ui/TForm.h"
#include "ui/TOpenPictureDialog.h"
#include "ui/TSaveDialog.h"
#include "ui/TSavePictureDialog.h"
#include "ui_Mainform.h"

#include <memory>
#include <string>

class QLabel;

// The main window. Its controls come from Mainform.ui by name; it owns the
// loaded picture and the distribution map from construction until it closes.
class TForm1 : public TForm, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(TComponent* Owner);

    // Not widgets of the window, so made here rather than in Mainform.ui.
    TSavePictureDialog* SavePictureDialog = nullptr;
    TOpenPictureDialog* OpenPictureDialog = nullptr;
    TSaveDialog* SaveCountsDialog = nullptr;

    // Handlers, each wired to its control's event.
    void LoadButtonClick(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void AnalyseButtonClick(TObject* Sender);
    void SaveButtonClick(TObject* Sender);
    void BRButtonClick(TObject* Sender);
    void Analyse_ButtonClick(TObject* Sender);
    void FormDropFile(TObject* Sender, const std::string& FileName);
    void MapScaleItemClick(TObject* Sender, CountScale Scale);
    void MapPlanesItemClick(TObject* Sender, TPlanesChoice Planes);
    void BT709ItemClick(TObject* Sender);
    void GraticuleItemClick(TObject* Sender);
    void SaveCountsItemClick(TObject* Sender);

    // The view's gestures (MainformView.cpp): a Shift-drag, Esc, the zoom.
    void ImageSelect(TObject* Sender, QPoint From, QPoint To);
    void ClearSelectionKey();
    void ZoomBy(int Steps);
    void FitToWindowClick(TObject* Sender);
    void NaturalSizeClick(TObject* Sender);
    void ShowPictureClick(TObject* Sender);
    void ShowMapClick(TObject* Sender);
    void SideBySideClick(TObject* Sender);

    // Beside the view, shown only side by side: the map, the view the picture.
    TScrollBox* ScrollBox2 = nullptr;
    TImage* MapImage = nullptr;

    // Says how many pixels the selected cells hold; hidden while none are.
    QLabel* SelectionLabel = nullptr;

    // Loads the picture at path, in any format the one reader takes, as a
    // confirmed "Load" would; throws what failed, after which the error box
    // says "path: reason" once the message loop runs.
    void LoadFile(const std::string& path);

protected:
    // Tab over the view switches it between the picture and the map.
    bool focusNextPrevChild(bool next) override;

private:
    friend struct TForm1Access;  // lets tests put rasters into the form

    void ShowDistributionMap(const MapPlanes& planes, Channel z);
    void SetUpView();
    void ShowSelection();
    bool SideBySide() const;
    void ShowSideBySide(bool on);

    TBitmap* SourceBitmap = nullptr;
    TBitmap* MapBitmap = nullptr;
    // The exact counts of the last analysis and the view's scale; the
    // commands that read and write MapBitmap never look at them.
    TMapCounts MapCounts;
    // The planes the view's menu chose for the next analysis, and the
    // analysis that counts off the interface thread.
    TMapPlanesChoice PlanesChoice;
    std::unique_ptr<TMapAnalysis> MapAnalysis;
    TViewSelection Selection;
};

extern TForm1* Form1;
