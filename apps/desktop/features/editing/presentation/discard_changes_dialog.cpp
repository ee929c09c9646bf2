#include "features/editing/presentation/discard_changes_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {

DiscardChangesDialog::DiscardChangesDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("discardChangesDialog"));
    setModal(true);
    const QString title = T(QStringLiteral("Discard your changes?"), QStringLiteral("تغییرات دور ریخته شود؟"));
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    ui::applyTextStyle(title_, ui::AppTypography::title());
    column->addWidget(title_);
    body_ = new QLabel(T(QStringLiteral("The route stays as it was last saved."),
                         QStringLiteral("مسیر همان‌طور که آخرین بار ذخیره شده بود می‌ماند.")),
                       this);
    body_->setTextFormat(Qt::PlainText);
    body_->setWordWrap(true);
    ui::applyTextStyle(body_, ui::AppTypography::body());
    column->addWidget(body_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    keep_ = new QPushButton(T(QStringLiteral("Keep editing"), QStringLiteral("ادامه‌ی ویرایش")), this);
    keep_->setObjectName(QStringLiteral("discardKeep"));
    ui::AppTheme::styleButton(keep_, ui::ButtonKind::text);
    discard_ = new QPushButton(T(QStringLiteral("Discard"), QStringLiteral("دور ریختن")), this);
    discard_->setObjectName(QStringLiteral("discardYes"));
    ui::AppTheme::styleButton(discard_, ui::ButtonKind::text);
    discard_->setStyleSheet(QStringLiteral("color: #A61B1B;"));
    keep_->setDefault(true);
    actions->addStretch(1);
    actions->addWidget(keep_);
    actions->addWidget(discard_);
    column->addLayout(actions);

    connect(keep_, &QPushButton::clicked, this, &QDialog::reject);
    connect(discard_, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<bool> DiscardChangesDialog::ask(QWidget* context) {
    QWidget* parent = context ? context->window() : nullptr;
    // A question asked from inside another dialog sits over that dialog.
    QPointer<DiscardChangesDialog> dialog = new DiscardChangesDialog(parent);
    dialog->open();
    // Deleted once the answer is in: the wait for the answer is delivered through the dialog.
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    if (!dialog) co_return false;
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace vepra
