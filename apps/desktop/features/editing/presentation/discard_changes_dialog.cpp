/*
 * Asks whether unsaved work on a route may be dropped and turns the answer into a bool. The
 * constructor builds a modal dialog whose two buttons end in QDialog's own accept and reject. The
 * static ask() creates it, suspends the calling coroutine until the question is answered, and
 * compares the result with Accepted, so anything but a clear yes keeps the work.
 */
#include "features/editing/presentation/discard_changes_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/awaited_dialog.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/paragraph_label.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {

DiscardChangesDialog::DiscardChangesDialog(QWidget* parent, Subject subject) : QDialog(parent) {
    setObjectName(QStringLiteral("discardChangesDialog"));
    setModal(true);
    ui::fitDialogOnShow(this, 440);
    const QString title = T(QStringLiteral("Discard your changes?"), QStringLiteral("تغییرات دور ریخته شود؟"));
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    title_ = ui::textLabel(title, ui::AppTypography::title(), this);
    column->addWidget(title_);
    body_ = new ui::ParagraphLabel(
        subject == Subject::newRoute
            ? T(QStringLiteral("This route has never been saved: its points are lost."),
                QStringLiteral(
                    "این مسیر هیچ‌وقت ذخیره نشده است و نقطه‌هایش از دست می‌رود."))
            : T(QStringLiteral("The route stays as it was last saved."),
                QStringLiteral(
                    "مسیر همان‌طور که آخرین بار ذخیره شده بود می‌ماند.")),
        ui::AppTypography::body(), this);
    ui::followDirection(body_);
    column->addWidget(body_);

    // The row starts without a parent and addLayout() below hands it to the column; the buttons
    // belong to the dialog from the start.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    keep_ = new QPushButton(T(QStringLiteral("Keep editing"), QStringLiteral("ادامه‌ی ویرایش")), this);
    keep_->setObjectName(QStringLiteral("discardKeep"));
    ui::AppTheme::styleButton(keep_, ui::ButtonKind::text);
    discard_ = new QPushButton(T(QStringLiteral("Discard"), QStringLiteral("دور ریختن")), this);
    discard_->setObjectName(QStringLiteral("discardYes"));
    ui::AppTheme::styleButton(discard_, ui::ButtonKind::text);
    discard_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::AppColors::hex(ui::AppColors::error)));
    // Enter falls on keeping the changes unless the user moves the focus to the other button.
    keep_->setDefault(true);
    actions->addStretch(1);
    actions->addWidget(keep_);
    actions->addWidget(discard_);
    column->addLayout(actions);

    // Keeping maps to reject, the same result Escape gives, so Accepted can only mean that the
    // discard button was chosen.
    connect(keep_, &QPushButton::clicked, this, &QDialog::reject);
    connect(discard_, &QPushButton::clicked, this, &QDialog::accept);
}

// The context's whole window becomes the parent, not the widget itself; without a context the
// dialog has no parent.
QCoro::Task<bool> DiscardChangesDialog::ask(QWidget* context, Subject subject) {
    QWidget* parent = context ? context->window() : nullptr;
    // A question asked from inside another dialog sits over that dialog.
    QPointer<DiscardChangesDialog> dialog = new DiscardChangesDialog(parent, subject);
    co_return co_await ui::awaitAnswer(dialog.data()) == QDialog::Accepted;
}

}  // namespace vepra
