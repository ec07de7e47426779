#include "Mainform.h"

#include "analysis/BuildDistributionMap.h"
#include "analysis/Channel.h"
#include "picture/LoadPicture.h"
#include "picture/PreviewAsLoaded.h"
#include "picture/SavePicture.h"
#include "ui/AddShortcut.h"
#include "ui/ViewHint.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kBlue = static_cast<int>(Channel::Blue);
constexpr int kGreen = static_cast<int>(Channel::Green);
constexpr int kRed = static_cast<int>(Channel::Red);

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

    SourceBitmap = new TBitmap;
    MapBitmap = new TBitmap;
}

void TForm1::LoadButtonClick(TObject* /*Sender*/)
{
    LoadPicture(*OpenPictureDialog, *SourceBitmap, *MapBitmap, *Image);
}

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/)
{
    delete SourceBitmap;
    SourceBitmap = nullptr;
    delete MapBitmap;
    MapBitmap = nullptr;
}

void TForm1::AnalyseButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap(kGreen, kRed, kBlue);
}

void TForm1::SaveButtonClick(TObject* /*Sender*/)
{
    SavePicture(*SavePictureDialog, *Image);
}

void TForm1::BRButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap(kBlue, kRed, kBlue);
}

void TForm1::Analyse_ButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap(XRadioGroup->ItemIndex(), YRadioGroup->ItemIndex(), ZRadioGroup->ItemIndex());
}

void TForm1::FormDropFile(TObject* /*Sender*/, const std::string& FileName)
{
    LoadPictureQuietly(FileName, *SourceBitmap, *MapBitmap, *Image);
}

void TForm1::LoadFile(const std::string& path)
{
    LoadPictureFile(path, *SourceBitmap, *MapBitmap, *Image);
}

// A failed analysis throws before the view is touched, so the view keeps
// what it showed.
void TForm1::ShowDistributionMap(int x, int y, int z)
{
    BuildDistributionMap(*SourceBitmap, *MapBitmap, x, y, z);
    Image->SetPicture(*MapBitmap);
    Image->SetHint(MapHint(x, y, z));
    Image->Invalidate();
}
