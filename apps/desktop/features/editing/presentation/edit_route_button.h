#pragma once

#include "features/common/application/provider_container.h"
#include "route_core/library/saved_route.h"

#include <QToolButton>

namespace vepra {

// The player panel's button that begins an edit of its route. Disabled while this route is
// edited and while a run keeps routes from being edited; the tooltip says which.
class EditRouteButton : public QToolButton {
    Q_OBJECT
public:
    EditRouteButton(ProviderContainer& container, route_core::SavedRoute route, QWidget* parent = nullptr);

    const route_core::SavedRoute& route() const { return route_; }
    bool editingThis() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ProviderContainer& container_;
    route_core::SavedRoute route_;
    std::optional<bool> shownEditing_;
};

}  // namespace vepra
