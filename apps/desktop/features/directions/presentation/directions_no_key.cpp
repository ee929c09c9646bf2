/*
 * Lays out a badge, a heading, an explanation and a button in one column, and passes the button's
 * click on as openSettings(). The widget opens nothing itself; whoever holds it must connect to
 * that signal. The constructor creates the labels and the button without text, and refresh() fills
 * them in, both at first and after each language change.
 */
#include "features/directions/presentation/directions_no_key.h"

#include "l10n/app_localizations.h"
#include "ui/routing/routing_service_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {

DirectionsNoKey::DirectionsNoKey(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("directionsNoKey"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(new ui::IconBadge(ui::AppIcon::key, ui::PillTone::warning, 44, this), 0, Qt::AlignLeading);
    heading_ = ui::textLabel(QString(), ui::AppTypography::subtitle(), this);
    heading_->setWordWrap(true);
    column->addWidget(heading_);
    body_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    body_->setWordWrap(true);
    column->addWidget(body_);
    open_ = new QPushButton(this);
    open_->setObjectName(QStringLiteral("directionsOpenSettings"));
    ui::AppTheme::styleButton(open_, ui::ButtonKind::primary);
    column->addWidget(open_, 0, Qt::AlignLeading);
    // Takes up the spare height, so the content stays together at the top.
    column->addStretch(1);
    connect(open_, &QPushButton::clicked, this, &DirectionsNoKey::openSettings);
    // Must come after the labels and the button exist, since refresh() writes to all three without
    // a check.
    refresh();
}

void DirectionsNoKey::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void DirectionsNoKey::refresh() {
    heading_->setText(T(QStringLiteral("Add a routing key"), QStringLiteral("کلید مسیریابی را اضافه کنید")));
    body_->setText(ui::routingNoKeyText(ui::UiLocalizations::current()));
    open_->setText(T(QStringLiteral("Open Settings"), QStringLiteral("باز کردن تنظیمات")));
}

}  // namespace vepra
