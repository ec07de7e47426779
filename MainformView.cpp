// The view's gestures: rectangles dragged out with Shift, Esc, and the zoom.

#include "Mainform.h"

#include "ui/AddShortcut.h"
#include "ui/TPopupMenu.h"
#include "ui/ViewZoom.h"

#include <QLabel>
#include <QLayout>
#include <QScrollBar>

void TForm1::SetUpView()
{
    Image->OnSelect = [this](TObject* sender, QPoint from, QPoint to) { ImageSelect(sender, from, to); };
    AddShortcut(*this, "Esc", [this] { ClearSelectionKey(); });

    ScrollBox1->OnZoomWheel = [this](int notches) { ZoomBy(notches); };
    AddShortcut(*this, "Ctrl++", [this] { ZoomBy(1); });
    AddShortcut(*this, "Ctrl+=", [this] { ZoomBy(1); });  // the same key as + without Shift
    AddShortcut(*this, "Ctrl+-", [this] { ZoomBy(-1); });
    TMenuItem* fit = ScrollBox1->PopupMenu->AddItem("Fit to window", true);
    fit->OnClick = [this](TObject* sender) { FitToWindowClick(sender); };
    TMenuItem* natural = ScrollBox1->PopupMenu->AddItem("Natural size");
    natural->OnClick = [this](TObject* sender) { NaturalSizeClick(sender); };

    // Below the view, and only while cells are selected, so the window is
    // laid out as designed until then.
    SelectionLabel = new QLabel(this);
    SelectionLabel->setObjectName("SelectionLabel");
    SelectionLabel->setContentsMargins(4, 2, 4, 2);
    SelectionLabel->hide();
    layout()->addWidget(SelectionLabel);
}

void TForm1::ImageSelect(TObject* /*Sender*/, QPoint From, QPoint To)
{
    SelectOnView(From, To, *SourceBitmap, MapCounts, Selection, *Image);
    ShowSelection();
}

void TForm1::ClearSelectionKey()
{
    ClearSelection(MapCounts, Selection, *Image);
    ShowSelection();
}

void TForm1::ZoomBy(int Steps)
{
    Image->SetZoom(StepZoom(Image->Zoom(), Steps));
}

void TForm1::FitToWindowClick(TObject* /*Sender*/)
{
    const TBitmap& shown = Image->Picture();
    Image->SetZoom(FitZoom(QSize(shown.Width(), shown.Height()), ScrollBox1->maximumViewportSize()));
}

void TForm1::NaturalSizeClick(TObject* /*Sender*/)
{
    Image->SetZoom(1);
}

void TForm1::ShowSelection()
{
    Analyse_Button->setText(QString::fromStdString(AnalyseCaption(*SourceBitmap, Selection)));
    if (!Selection.Region && Image->Picture().SharesPixelsWith(*SourceBitmap))
        Image->SetOutline(std::nullopt);
    const std::string cells = CellsText(Selection);
    SelectionLabel->setText(QString::fromStdString(cells));
    SelectionLabel->setVisible(!cells.empty());
}
