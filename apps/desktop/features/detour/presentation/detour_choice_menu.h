#pragma once

#include "features/detour/application/detour_drawing.h"
#include "features/detour/presentation/detour_uses.h"
#include "route_core/detour/detour.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace vepra {

// The menu that offers a detour: draw one on the map, or take another saved route's line.
class DetourChoiceMenu {
public:
    using OnChosen = std::function<QCoro::Task<void>(route_core::DetourPtr detour)>;

    // "Detour now" for a live detour, else "Add detour": the tooltip of what opens the menu.
    static QString tooltip(DrawPurpose purpose);

    // Opens the menu under `anchor`. Drawing starts the drawing with the purpose; a saved route
    // is loaded and handed to `onChosen` as a detour of its name and points.
    static QMenu* open(const DetourUses& uses, DrawPurpose purpose, QWidget* anchor, OnChosen onChosen);
};

}  // namespace vepra
