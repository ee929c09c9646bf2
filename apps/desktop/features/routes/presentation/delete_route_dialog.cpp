/*
 * Asks a modal yes/no question about one route and turns the outcome into an awaitable bool. The
 * constructor builds the title, body and buttons and ties the buttons to reject and accept; ask
 * creates the dialog on the heap, passes it to awaitAnswer and suspends until there is an answer.
 * Nothing here deletes the route: the caller acts on the returned value.
 */
#include "features/routes/presentation/delete_route_dialog.h"

#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {

DeleteRouteDialog::DeleteRouteDialog(const route_core::SavedRoute& route, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("deleteRouteDialog"));
    setModal(true);
    setMaximumWidth(440);
    ui::fitDialogOnShow(this, 440);
    const QString title = AppLabels::deleteQuestion(AppLocalizations::current(), route.name);
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    title_ = ui::textLabel(title, ui::AppTypography::title(), this);
    title_->setObjectName(QStringLiteral("deleteRouteTitle"));
    title_->setWordWrap(true);
    // The name may lead with Latin letters: the language sets the direction.
    ui::followDirection(title_);
    column->addWidget(title_);
    body_ =
        ui::textLabel(T(QStringLiteral("The imported file is removed from this computer."),
                        QStringLiteral("فایل واردشده از این کامپیوتر پاک می‌شود.")),
                      ui::AppTypography::body(), this);
    body_->setWordWrap(true);
    ui::followDirection(body_);
    column->addWidget(body_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    cancel_ = new QPushButton(T(QStringLiteral("Cancel"), QStringLiteral("انصراف")), this);
    cancel_->setObjectName(QStringLiteral("deleteRouteCancel"));
    ui::AppTheme::styleButton(cancel_, ui::ButtonKind::text);
    delete_ = new QPushButton(T(QStringLiteral("Delete"), QStringLiteral("حذف")), this);
    delete_->setObjectName(QStringLiteral("deleteRouteYes"));
    ui::AppTheme::styleButton(delete_, ui::ButtonKind::text);
    delete_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::AppColors::hex(ui::AppColors::error)));
    // Return pressed before the focus has moved lands on Cancel, so a hasty key press keeps the
    // route.
    cancel_->setDefault(true);
    // The stretch takes the spare width and pushes both buttons to the end side of the row.
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(delete_);
    column->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(delete_, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<bool> DeleteRouteDialog::ask(QWidget* context, route_core::SavedRoute route) {
    // The parent is the top-level window, not the widget that asked, so the question is modal over
    // the whole window; a null context gives a dialog without a parent.
    QWidget* parent = context ? context->window() : nullptr;
    // The pointer turns null if the dialog is destroyed, for instance together with its parent
    // window.
    QPointer<DeleteRouteDialog> dialog = new DeleteRouteDialog(route, parent);
    auto answering = ui::awaitAnswer(dialog.data());
    const std::optional<int> answer = co_await std::move(answering);
    // An empty optional never equals Accepted, so a question that ends without an answer gives
    // false, just as Rejected (0) does; only Accepted (1) gives true.
    co_return answer == QDialog::Accepted;
}

}  // namespace vepra
