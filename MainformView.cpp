// The view's gestures: rectangles dragged out with Shift, Esc, and the zoom.

#include "Mainform.h"

#include "ui/AddShortcut.h"
#include "ui/TPopupMenu.h"
#include "ui/ViewZoom.h"

#include <QBoxLayout>
#include <QCursor>
#include <QLabel>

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
    TMenuItem* picture = ScrollBox1->PopupMenu->AddItem("Show picture", true);
    picture->OnClick = [this](TObject* sender) { ShowPictureClick(sender); };
    TMenuItem* map = ScrollBox1->PopupMenu->AddItem("Show map");
    map->OnClick = [this](TObject* sender) { ShowMapClick(sender); };
    TMenuItem* both = ScrollBox1->PopupMenu->AddItem("Side by side");
    both->OnClick = [this](TObject* sender) { SideBySideClick(sender); };

    // The map's own view, beside the picture's, hidden until side by side;
    // a row of the two in the view's place, which lays the view out as
    // before while the map's is hidden.
    auto* formLayout = static_cast<QBoxLayout*>(layout());
    const int place = formLayout->indexOf(ScrollBox1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    formLayout->insertLayout(place, row);
    row->addWidget(ScrollBox1, 1);
    ScrollBox2 = new TScrollBox(this);
    ScrollBox2->setObjectName("ScrollBox2");
    MapImage = new TImage;
    MapImage->setObjectName("MapImage");
    MapImage->SetAutoSize(true);
    ScrollBox2->setWidget(MapImage);
    ScrollBox2->PopupMenu = ScrollBox1->PopupMenu;
    ScrollBox2->OnZoomWheel = ScrollBox1->OnZoomWheel;
    MapImage->OnSelect = [this](TObject* sender, QPoint from, QPoint to) { ImageSelect(sender, from, to); };
    ScrollBox2->hide();
    row->addWidget(ScrollBox2, 1);

    // Below the view, and only while cells are selected, so the window is
    // laid out as designed until then.
    SelectionLabel = new QLabel(this);
    SelectionLabel->setObjectName("SelectionLabel");
    SelectionLabel->setContentsMargins(4, 2, 4, 2);
    SelectionLabel->hide();
    layout()->addWidget(SelectionLabel);
}

void TForm1::ImageSelect(TObject* Sender, QPoint From, QPoint To)
{
    SelectOnView(From, To, *SourceBitmap, MapCounts, Selection, *Image, Sender == MapImage ? *MapImage : *Image);
    ShowSelection();
}

void TForm1::ClearSelectionKey()
{
    ClearSelection(*SourceBitmap, MapCounts, Selection, *Image, SideBySide());
    ShowSelection();
}

void TForm1::ZoomBy(int Steps)
{
    Image->SetZoom(StepZoom(Image->Zoom(), Steps));
    MapImage->SetZoom(StepZoom(MapImage->Zoom(), Steps));
}

void TForm1::FitToWindowClick(TObject* /*Sender*/)
{
    const auto fit = [](TImage& view, TScrollBox& box) {
        const TBitmap& shown = view.Picture();
        view.SetZoom(FitZoom(QSize(shown.Width(), shown.Height()), box.maximumViewportSize()));
    };
    fit(*Image, *ScrollBox1);
    if (SideBySide())
        fit(*MapImage, *ScrollBox2);
}

void TForm1::NaturalSizeClick(TObject* /*Sender*/)
{
    Image->SetZoom(1);
    MapImage->SetZoom(1);
}

void TForm1::ShowPictureClick(TObject* /*Sender*/)
{
    ShowSideBySide(false);
    Image->SetPicture(*SourceBitmap);
    Image->Invalidate();
    ShowSelection();
}

void TForm1::ShowMapClick(TObject* /*Sender*/)
{
    ShowSideBySide(false);
    ShowKeptMap(MapCounts, *Image);
    ShowSelection();
}

void TForm1::SideBySideClick(TObject* /*Sender*/)
{
    ShowSideBySide(!SideBySide());
    ShowSelection();
}

bool TForm1::SideBySide() const
{
    return !ScrollBox2->isHidden();
}

void TForm1::ShowSideBySide(bool on)
{
    if (!on) {
        ScrollBox2->hide();
        layout()->activate();
        return;
    }
    // The picture in the view, the map in its own beside it.
    if (!Image->Picture().SharesPixelsWith(*SourceBitmap)) {
        Image->SetPicture(*SourceBitmap);
        Image->Invalidate();
    }
    ShowKeptMap(MapCounts, *MapImage);
    ScrollBox2->show();
    layout()->activate();
}

bool TForm1::focusNextPrevChild(bool next)
{
    // Over the view, with a picture and a map to show; elsewhere the focus
    // moves on as ever.
    const bool overView = ScrollBox1->viewport()->rect().contains(ScrollBox1->viewport()->mapFromGlobal(QCursor::pos()));
    if (!next || !overView || SideBySide() || !MapCounts.Counts || SourceBitmap->Empty())
        return TForm::focusNextPrevChild(next);
    if (ShowsKeptMap(MapCounts, *Image))
        ShowPictureClick(this);
    else
        ShowMapClick(this);
    return true;
}

void TForm1::ShowSelection()
{
    Analyse_Button->setText(QString::fromStdString(AnalyseCaption(*SourceBitmap, Selection)));
    // The region outlined wherever the picture is in view.
    if (Image->Picture().SharesPixelsWith(*SourceBitmap) && !Image->Outline() && Selection.Region)
        Image->SetOutline(QRect(Selection.Region->x, Selection.Region->y, Selection.Region->width, Selection.Region->height));
    if (!Selection.Region && Image->Picture().SharesPixelsWith(*SourceBitmap))
        Image->SetOutline(std::nullopt);
    const std::string cells = CellsText(Selection);
    SelectionLabel->setText(QString::fromStdString(cells));
    SelectionLabel->setVisible(!cells.empty());
}
