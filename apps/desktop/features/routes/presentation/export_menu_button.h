#pragma once

#include "features/common/application/use.h"
#include "route_core/library/saved_route.h"

#include <QToolButton>

class QMenu;

namespace vepra {

class RouteExporter;

// The download button of the player panel's title row: a menu of "Export as GPX" and "Export as
// KML", each saving the route through the save dialog.
class ExportMenuButton : public QToolButton {
    Q_OBJECT
public:
    ExportMenuButton(Use<RouteExporter> exporter, route_core::SavedRoute route, QWidget* parent = nullptr);

    const route_core::SavedRoute& route() const { return route_; }
    void setRoute(route_core::SavedRoute route) { route_ = std::move(route); }
    // The menu as a click opens it; for tests.
    QMenu* openMenu();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    Use<RouteExporter> exporter_;
    route_core::SavedRoute route_;
};

}  // namespace vepra
