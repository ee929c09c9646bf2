#pragma once

#include "route_core/routing/reroute.h"

#include <QCoro/QCoroTask>
#include <QPoint>

#include <optional>

class QMenu;
class QWidget;

namespace vepra {

// Asks at the pointer whether a right click on the map ends the trip there or passes through.
class RerouteMenu {
public:
    // The menu with "Go here", "Go via here" and "Cancel", not shown yet.
    static QMenu* make(QWidget* context);
    // None for Cancel or a dismissed menu.
    static QCoro::Task<std::optional<route_core::RerouteKind>> show(QWidget* context, QPoint global);
};

}  // namespace vepra
