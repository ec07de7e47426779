#pragma once

#include "analysis/Channel.h"
#include "analysis/Plane.h"
#include "ui/Classes.h"

#include <functional>

class TPopupMenu;

// The planes the view's menu offers an analysis: the channels the axis
// groups choose, or one of three pairs worked out from all three channels.
enum class TPlanesChoice { Channels, Chroma, HueSaturation, Lab };

// What the menu has chosen for the next analysis.
struct TMapPlanesChoice {
    TPlanesChoice Planes = TPlanesChoice::Channels;
    ColourMatrix Matrix = ColourMatrix::Bt601;  // of cb and cr
};

// The planes of the next analysis, x and y being the axis groups' channels.
MapPlanes ChosenPlanes(const TMapPlanesChoice& choice, Channel x, Channel y);

// What the menu's items run, each with the item as sender.
struct TMapMenuEvents {
    std::function<void(TObject* Sender, TPlanesChoice Planes)> OnPlanes;
    TNotifyEvent OnBt709;
    TNotifyEvent OnGraticule;
    TNotifyEvent OnSaveCounts;
};

// Adds to the view's menu, after what it holds: the "Planes" submenu (the
// four choices, Channels checked; "BT.709" and "Graticule", both clear) and
// "Save counts...", enabled each time the menu opens over a map.
void AddMapMenu(TPopupMenu& menu, const TMapMenuEvents& events, std::function<bool()> mapInView);
