/*
 * Builds the map's part of a popup menu and turns a choice made there into the planes of an
 * analysis. A click only passes its TPlanesChoice to the caller's handler; nothing is stored here,
 * so the caller has to keep the choice and hand it to ChosenPlanes.
 */
#include "MapMenu.h"

#include "ui/TMenuItem.h"
#include "ui/TPopupMenu.h"

#include <array>
#include <utility>

namespace {

struct TPlanesItem {
    const char* caption;
    TPlanesChoice planes;
};

constexpr std::array<TPlanesItem, 4> kPlanesItems{{
    {"Channels", TPlanesChoice::Channels},
    {"Chroma (Cb, Cr)", TPlanesChoice::Chroma},
    {"Hue, saturation", TPlanesChoice::HueSaturation},
    {"CIELAB (a*, b*)", TPlanesChoice::Lab},
}};

}  // namespace

MapPlanes ChosenPlanes(const TMapPlanesChoice& choice, Channel x, Channel y)
{
    switch (choice.Planes) {
    case TPlanesChoice::Chroma:
        return {Plane::Cb, Plane::Cr, choice.Matrix};
    case TPlanesChoice::HueSaturation:
        return {Plane::Hue, Plane::Saturation, choice.Matrix};
    case TPlanesChoice::Lab:
        return {Plane::LabA, Plane::LabB, choice.Matrix};
    // Leaves the switch for the return below, the one place where x and y count: the other choices
    // ignore them.
    case TPlanesChoice::Channels:
        break;
    }
    return {PlaneOf(x), PlaneOf(y), choice.Matrix};
}

void AddMapMenu(TPopupMenu& menu, const TMapMenuEvents& events, std::function<bool()> mapInView)
{
    menu.addSeparator();
    TPopupMenu* planes = menu.AddSubMenu("Planes");
    for (const auto& [caption, choice] : kPlanesItems) {
        TMenuItem* item = planes->AddRadioItem(caption, choice == TPlanesChoice::Channels);
        // The handler and the choice are copied into the lambda, since `events` may be gone by the
        // time of a click.
        item->OnClick = [onPlanes = events.OnPlanes, choice = choice](TObject* sender) {
            if (onPlanes)
                onPlanes(sender, choice);
        };
    }
    planes->addSeparator();
    planes->AddCheckItem("BT.709", false)->OnClick = events.OnBt709;
    planes->AddCheckItem("Graticule", false)->OnClick = events.OnGraticule;

    menu.addSeparator();
    TMenuItem* saveCounts = menu.AddItem("Save counts...");
    saveCounts->OnClick = events.OnSaveCounts;
    saveCounts->setEnabled(false);
    // Asked afresh at each opening, just before the menu shows; an empty mapInView leaves the item
    // greyed.
    QObject::connect(&menu, &QMenu::aboutToShow, saveCounts,
                     [saveCounts, mapInView = std::move(mapInView)] { saveCounts->setEnabled(mapInView && mapInView()); });
}
