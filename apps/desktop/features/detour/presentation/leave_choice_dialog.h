#pragma once

#include "route_core/detour/detour.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

namespace ui {
class DetourLeaveChoice;
}  // namespace ui

namespace vepra {

// Asks where a live detour leaves the route: now, or where the detour starts.
class LeaveChoiceDialog : public QDialog {
    Q_OBJECT
public:
    LeaveChoiceDialog(const QString& detourName, double metersToStart, QWidget* parent = nullptr);

    ui::DetourLeaveChoice* choice() const { return choice_; }
    const std::optional<route_core::DetourLeave>& leave() const { return leave_; }

    // Shows the question over the context's window; none when it is dismissed.
    static QCoro::Task<std::optional<route_core::DetourLeave>> show(QWidget* context, QString detourName,
                                                                    double metersToStart);

private:
    ui::DetourLeaveChoice* choice_;
    std::optional<route_core::DetourLeave> leave_;
};

}  // namespace vepra
