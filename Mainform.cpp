#include "Mainform.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/Channel.h"
#include "picture/LoadPicture.h"
#include "picture/PreviewAsLoaded.h"
#include "picture/SaveCounts.h"
#include "picture/SavePicture.h"
#include "ui/AddShortcut.h"
#include "ui/TPopupMenu.h"

#include <array>
#include <utility>

TForm1* Form1 = nullptr;

namespace {

// The view's menu: the scales a map can be drawn on, clip (the map as the
// analysis counts it) first and checked at start.
constexpr std::array<std::pair<const char*, CountScale>, 4> kMapScaleItems{{
    {"Clip at 255", CountScale::Clip},
    {"Peak", CountScale::Peak},
    {"Square root", CountScale::Sqrt},
    {"Log", CountScale::Log},
}};

}  // namespace

TForm1::TForm1(TComponent* /*Owner: the application, which keeps the form*/)
{
    setupUi(this);
    SavePictureDialog = new TSavePictureDialog(this);
    OpenPictureDialog = new TOpenPictureDialog(this);
    PreviewAsLoaded(*SavePictureDialog);
    PreviewAsLoaded(*OpenPictureDialog);

    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    LoadButton->OnClick = [this](TObject* sender) { LoadButtonClick(sender); };
    SaveButton->OnClick = [this](TObject* sender) { SaveButtonClick(sender); };
    AnalyseButton->OnClick = [this](TObject* sender) { AnalyseButtonClick(sender); };
    BRButton->OnClick = [this](TObject* sender) { BRButtonClick(sender); };
    Analyse_Button->OnClick = [this](TObject* sender) { Analyse_ButtonClick(sender); };

    // The desktop's ways in: a file dropped from a file manager, and the keys.
    OnDropFile = [this](TObject* sender, const std::string& fileName) { FormDropFile(sender, fileName); };
    setAcceptDrops(true);
    AddShortcut(*this, "Ctrl+O", [this] { LoadButton->click(); });
    AddShortcut(*this, "Ctrl+S", [this] { SaveButton->click(); });
    AddShortcut(*this, "Ctrl+Q", [this] { close(); });

    ScrollBox1->PopupMenu = new TPopupMenu(this);
    for (const auto& [caption, scale] : kMapScaleItems) {
        TMenuItem* item = ScrollBox1->PopupMenu->AddRadioItem(caption, scale == CountScale::Clip);
        item->OnClick = [this, scale = scale](TObject* sender) { MapScaleItemClick(sender, scale); };
    }
    AddMapMenu(*ScrollBox1->PopupMenu,
               {[this](TObject* sender, TPlanesChoice planes) { MapPlanesItemClick(sender, planes); },
                [this](TObject* sender) { BT709ItemClick(sender); },
                [this](TObject* sender) { GraticuleItemClick(sender); },
                [this](TObject* sender) { SaveCountsItemClick(sender); }},
               [this] { return MapInView(MapCounts, *Image); });
    AddShortcut(*this, "Menu", [this] { ScrollBox1->ShowPopupMenu(); });
    SaveCountsDialog = new TSaveDialog(this);
    SaveCountsDialog->SetFilter(kCountsFilter);
    MapAnalysis = std::make_unique<TMapAnalysis>(std::vector<QWidget*>{AnalyseButton, BRButton, Analyse_Button});
    SetUpView();

    SourceBitmap = new TBitmap;
    MapBitmap = new TBitmap;
}

void TForm1::LoadButtonClick(TObject* /*Sender*/)
{
    LoadPicture(*OpenPictureDialog, *SourceBitmap, *MapBitmap, *Image);
    ShowSelection();
}

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/)
{
    MapAnalysis->Stop();
    delete SourceBitmap;
    SourceBitmap = nullptr;
    delete MapBitmap;
    MapBitmap = nullptr;
}

void TForm1::AnalyseButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap({PlaneOf(Channel::Green), PlaneOf(Channel::Red)}, Channel::Blue);
}

void TForm1::SaveButtonClick(TObject* /*Sender*/)
{
    // Side by side, the map is what is saved.
    SavePicture(*SavePictureDialog, SideBySide() ? *MapImage : *Image);
}

void TForm1::BRButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap({PlaneOf(Channel::Blue), PlaneOf(Channel::Red)}, Channel::Blue);
}

void TForm1::Analyse_ButtonClick(TObject* /*Sender*/)
{
    // The groups' items are the channels in order; an item that names none
    // fails here, before anything changes.
    const Channel x = SelectedChannel(XRadioGroup->ItemIndex());
    const Channel y = SelectedChannel(YRadioGroup->ItemIndex());
    const Channel z = SelectedChannel(ZRadioGroup->ItemIndex());
    ShowDistributionMap(ChosenPlanes(PlanesChoice, x, y), z);
}

void TForm1::FormDropFile(TObject* /*Sender*/, const std::string& FileName)
{
    LoadDroppedPicture(FileName, *SourceBitmap, *MapBitmap, *Image);
    ShowSelection();
}

void TForm1::MapScaleItemClick(TObject* /*Sender*/, CountScale Scale)
{
    ShowMapScale(Scale, MapCounts, *Image);
}

void TForm1::MapPlanesItemClick(TObject* /*Sender*/, TPlanesChoice Planes)
{
    PlanesChoice.Planes = Planes;
}

void TForm1::BT709ItemClick(TObject* Sender)
{
    const bool checked = qobject_cast<TMenuItem*>(Sender)->Checked();
    PlanesChoice.Matrix = checked ? ColourMatrix::Bt709 : ColourMatrix::Bt601;
}

void TForm1::GraticuleItemClick(TObject* Sender)
{
    ShowMapGraticule(qobject_cast<TMenuItem*>(Sender)->Checked(), MapCounts, *Image);
}

void TForm1::SaveCountsItemClick(TObject* /*Sender*/)
{
    SaveCounts(*SaveCountsDialog, MapCounts, *Image);
}

void TForm1::LoadFile(const std::string& path)
{
    LoadPictureAtStart(path, *SourceBitmap, *MapBitmap, *Image);
    ShowSelection();
}

void TForm1::ShowDistributionMap(const MapPlanes& planes, Channel z)
{
    // A region set on the picture is counted instead of the whole picture.
    MapAnalysis->Run(SourceBitmap, MapBitmap, planes, z, MapCounts, *Image, RegionOf(*SourceBitmap, Selection));
    if (!SourceBitmap)
        return;  // the window closed while the count ran
    Selection.Cells.reset();
    if (SideBySide())
        ShowSideBySide(true);
    ShowSelection();
}
