/*
 * A text button that asks the controller to add the pickup stop when clicked. It changes nothing
 * in the form itself, and it sets its label again whenever the language changes.
 */
#include "features/directions/presentation/add_pickup_button.h"

#include "features/directions/application/directions_controller.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>

namespace vepra {

AddPickupButton::AddPickupButton(DirectionsController& controller, QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("addPickupButton"));
    ui::AppTheme::styleButton(this, ui::ButtonKind::text);
    setIcon(ui::AppIcons::icon(ui::AppIcon::add, 18, QColor(ui::AppColors::primary)));
    setIconSize(QSize(18, 18));
    // The lambda holds the controller by reference, so the controller has to live as long as the
    // button can be clicked.
    connect(this, &QPushButton::clicked, this,
            [this, &controller] { guarded(QStringLiteral("directions"), this, [&] { controller.addPickup(); }); });
    refresh();
}

void AddPickupButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void AddPickupButton::refresh() {
    QString text = T(QStringLiteral("Add pickup stop"), QStringLiteral("افزودن توقف برای سوار کردن مسافر"));
    // Qt takes a single ampersand in a button's text as a shortcut mark, so a translation with "A
    // & B" is set as "A && B" to show one.
    setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

}  // namespace vepra
