#pragma once

#include "route_core/routing/reroute.h"

#include <QWidget>

class QLabel;

namespace vepra {

// The card over the map while a road is being found: a spinner and "Go here: finding a road…".
class RerouteProgress : public QWidget {
    Q_OBJECT
public:
    explicit RerouteProgress(route_core::RerouteKind kind, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }

    static QString textFor(route_core::RerouteKind kind);

protected:
    void changeEvent(QEvent* event) override;

private:
    route_core::RerouteKind kind_;
    QLabel* text_;
};

}  // namespace vepra
