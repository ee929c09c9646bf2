#pragma once

#include "features/editing/presentation/editing_uses.h"
#include "route_core/library/saved_route.h"

#include <QToolButton>

namespace vepra {

// The player panel's button that begins an edit of its route. Disabled while this route is
// edited and while a run keeps routes from being edited; the tooltip says which.
class EditRouteButton : public QToolButton {
    Q_OBJECT
public:
    EditRouteButton(const EditingUses& uses, route_core::SavedRoute route, QWidget* parent = nullptr);

    const route_core::SavedRoute& route() const { return route_; }
    // Now for another route (the panel shows another one).
    void setRoute(route_core::SavedRoute route);
    bool editingThis() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    EditingUses uses_;
    route_core::SavedRoute route_;
    std::optional<bool> shownEditing_;
};

}  // namespace vepra
