#pragma once

#include "route_core/routing/routing_settings.h"

#include <QWidget>

#include <vector>

class QPushButton;

namespace ui {

class AppChip;

// A caption over one choice chip per offered service; every tap, the selected chip's too, emits
// `picked`. It keeps no state of its own.
class RoutingServicePicker : public QWidget {
    Q_OBJECT
public:
    RoutingServicePicker(route_core::RoutingService current, std::vector<route_core::RoutingService> services,
                         QWidget* parent = nullptr);
    const std::vector<AppChip*>& chips() const { return chips_; }
    // Where a failing handler of a chip is reported: the area word of the part that shows it.
    void setReportArea(const QString& area);

signals:
    void picked(route_core::RoutingService service);

private:
    std::vector<AppChip*> chips_;
};

// "Routing with <service>" after a route icon, cut to one line, then a compact "Change" button that
// emits `changeTapped`.
class RoutingInUse : public QWidget {
    Q_OBJECT
public:
    explicit RoutingInUse(const route_core::RoutingSettings& settings, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QPushButton* changeButton() const { return change_; }
    // Where a failing handler of the button is reported.
    void setReportArea(QString area) { area_ = std::move(area); }

signals:
    void changeTapped();

private:
    QString text_;
    QString area_;
    QPushButton* change_;
};

}  // namespace ui
