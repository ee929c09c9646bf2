#pragma once

#include "route_core/routing/routing_settings.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace ui {

class AppChip;

// A caption over one choice chip per offered service; every tap, the selected chip's too, calls
// the callback. It keeps no state of its own.
class RoutingServicePicker : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(route_core::RoutingService)>;
    RoutingServicePicker(route_core::RoutingService current, std::vector<route_core::RoutingService> services,
                         OnPick onPick, QWidget* parent = nullptr);
    const std::vector<AppChip*>& chips() const { return chips_; }

private:
    OnPick onPick_;
    std::vector<AppChip*> chips_;
};

// "Routing with <service>" after a route icon, cut to one line, then a compact "Change" button.
class RoutingInUse : public QWidget {
    Q_OBJECT
public:
    RoutingInUse(const route_core::RoutingSettings& settings, std::function<void()> onChange,
                 QWidget* parent = nullptr);
    QString text() const { return text_; }
    QPushButton* changeButton() const { return change_; }

private:
    QString text_;
    QPushButton* change_;
};

}  // namespace ui
