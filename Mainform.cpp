#include "Mainform.h"

#include "analysis/BuildDistributionMap.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;

}  // namespace

TForm1::TForm1(TComponent* /*Owner: the application, which keeps the form*/)
{
    setupUi(this);

    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    AnalyseButton->OnClick = [this](TObject* sender) { AnalyseButtonClick(sender); };
    BRButton->OnClick = [this](TObject* sender) { BRButtonClick(sender); };
    Analyse_Button->OnClick = [this](TObject* sender) { Analyse_ButtonClick(sender); };

    SourceBitmap = new TBitmap;
    MapBitmap = new TBitmap;
}

void TForm1::LoadButtonClick(TObject* /*Sender*/)
{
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
}

void TForm1::BRButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap(kBlue, kRed, kBlue);
}

void TForm1::Analyse_ButtonClick(TObject* /*Sender*/)
{
    ShowDistributionMap(XRadioGroup->ItemIndex(), YRadioGroup->ItemIndex(), ZRadioGroup->ItemIndex());
}

// A failed analysis throws before the view is touched, so the view keeps
// what it showed.
void TForm1::ShowDistributionMap(int x, int y, int z)
{
    BuildDistributionMap(*SourceBitmap, *MapBitmap, x, y, z);
    Image->SetPicture(*MapBitmap);
    Image->Invalidate();
}
