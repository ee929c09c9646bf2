/*
 * Builds two small widgets whose content is set in their constructors from the values passed in
 * and the current localization. One lays out chips that turn a tap into a signal carrying the
 * service; the other shows a line of text with a button. Neither changes the routing choice
 * itself: a tap only emits, and nothing here moves the selected mark afterwards.
 */
#include "ui/routing/routing_service_picker.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/routing/routing_service_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/guarded.h"
#include "ui/widgets/style_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

RoutingServicePicker::RoutingServicePicker(route_core::RoutingService current,
                                           std::vector<route_core::RoutingService> services, QWidget* parent)
    : QWidget(parent) {
    const UiLocalizations& l10n = UiLocalizations::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* caption = new QLabel(pick(l10n, QStringLiteral("Routing service"), QStringLiteral("سرویس مسیریابی")), this);
    applyTextStyle(caption, AppTypography::caption());
    column->addWidget(caption);
    auto* wrap = new FlowLayout(8, 8);
    for (route_core::RoutingService service : services) {
        AppChip::Options options;
        // When `current` is not among `services`, no chip is marked; if it is listed twice, both
        // are.
        options.selected = service == current;
        auto* chip = new AppChip(routingServiceName(l10n, service), options, this);
        // The service is captured by value because the loop variable is gone by the time a chip is
        // tapped.
        connect(chip, &AppChip::tapped, this, [this, service] { emit picked(service); });
        wrap->addWidget(chip);
        chips_.push_back(chip);
    }
    column->addLayout(wrap);
}

void RoutingServicePicker::setReportArea(const QString& area) {
    for (AppChip* chip : chips_) chip->setReportArea(area);
}

RoutingInUse::RoutingInUse(const route_core::RoutingSettings& settings, QWidget* parent) : QWidget(parent) {
    const UiLocalizations& l10n = UiLocalizations::current();
    text_ = routingInUseText(l10n, settings);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(18, 18);
    icon->setPixmap(AppIcons::pixmap(AppIcon::route, 18, AppColors::color(AppColors::muted), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* line = new ElidedLabel(text_, this);
    const TextStyle caption = AppTypography::caption();
    line->setFont(caption.font());
    line->setColor(AppColors::color(caption.color));
    // Stretch 1 gives the text the width that the icon and the button leave, so a long server name
    // is cut instead of pushing the button out.
    row->addWidget(line, 1, Qt::AlignVCenter);
    change_ = new QPushButton(pick(l10n, QStringLiteral("Change"), QStringLiteral("تغییر")), this);
    AppTheme::styleButton(change_, ButtonKind::text);
    change_->setMinimumSize(0, 32);  // compact
    // `area_` is read at the click, not when connecting, so an area set after construction is the
    // one used.
    connect(change_, &QPushButton::clicked, this, [this] { guarded(area_, [this] { emit changeTapped(); }); });
    row->addWidget(change_, 0, Qt::AlignVCenter);
}

}  // namespace ui
