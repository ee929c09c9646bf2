#pragma once

#include "features/routing/presentation/routing_uses.h"

#include <QLabel>

namespace vepra {

class RoutingKey;

// The one-line credit under a road-routed result: the map data and the routing service in use
// (Neshan while the settings are not read).
class RoutingAttribution : public QLabel {
    Q_OBJECT
public:
    explicit RoutingAttribution(const RoutingUses& uses, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    RoutingKey& key_;
};

}  // namespace vepra
