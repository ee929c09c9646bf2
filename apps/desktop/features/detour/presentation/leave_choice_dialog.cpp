/*
 * Wraps the leave choice widget in a modal dialog and lets a coroutine wait for the answer. The
 * widget's signal stores the choice and accepts the dialog, and show() then reads it back.
 */
#include "features/detour/presentation/leave_choice_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/detour_leave_choice.h"
#include "ui/widgets/dialog_fit.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vepra {

LeaveChoiceDialog::LeaveChoiceDialog(const QString& detourName, double metersToStart, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("leaveChoiceDialog"));
    setWindowTitle(appName(AppLocalizations::current()));
    setModal(true);
    setMaximumWidth(440);
    ui::fitDialogOnShow(this, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    choice_ = new ui::DetourLeaveChoice(detourName, metersToStart, this);
    choice_->setReportArea(QStringLiteral("reroute"));
    column->addWidget(choice_);
    connect(choice_, &ui::DetourLeaveChoice::chosen, this, [this](route_core::DetourLeave leave) {
        // Stored before accept(), which ends the wait in show(); the value must be there when
        // leave() is read.
        leave_ = leave;
        accept();
    });
}

QCoro::Task<std::optional<route_core::DetourLeave>> LeaveChoiceDialog::show(QWidget* context, QString detourName,
                                                                            double metersToStart) {
    QPointer<LeaveChoiceDialog> dialog =
        new LeaveChoiceDialog(detourName, metersToStart, context ? context->window() : nullptr);
    const std::optional<int> result = co_await ui::awaitAnswer(dialog.data());
    // The dialog may be destroyed during the wait, for instance with its parent window. That, an
    // empty result and a rejection all count as no answer.
    if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->leave();
}

}  // namespace vepra
