#pragma once

#include "route_core/detour/detour.h"

#include <QWidget>

namespace ui {

class TappableCard;

// The content of the dialog that asks where a live detour leaves the route: now, or where the
// detour starts. A tap on either option emits `chosen`.
class DetourLeaveChoice : public QWidget {
    Q_OBJECT
public:
    DetourLeaveChoice(const QString& detourName, double metersToStart, QWidget* parent = nullptr);

    TappableCard* nowOption() const { return now_; }
    TappableCard* atStartOption() const { return atStart_; }
    QString titleText() const { return title_; }
    QString atStartText() const { return atStartText_; }

    // The text under "Where the detour starts" for a distance.
    static QString atStartTextFor(double metersToStart);

    // Where a failing choice handler is reported: the area word of the part that asks.
    void setReportArea(const QString& area);

signals:
    void chosen(route_core::DetourLeave leave);

private:
    void choose(route_core::DetourLeave leave);
    TappableCard* now_ = nullptr;
    TappableCard* atStart_ = nullptr;
    QString title_;
    QString atStartText_;
    QString area_;
};

}  // namespace ui
