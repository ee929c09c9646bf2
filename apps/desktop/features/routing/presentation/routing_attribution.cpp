/*
 * Keeps the credit line in step with the routing settings and the language. Both kinds of change
 * lead to one refresh, which works out the text again and leaves the label alone when nothing
 * differs.
 */
#include "features/routing/presentation/routing_attribution.h"

#include "features/routing/application/routing_providers.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/routing/routing_service_text.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/style_util.h"

#include <QEvent>

namespace vepra {

RoutingAttribution::RoutingAttribution(const RoutingUses& uses, QWidget* parent)
    : QLabel(parent), key_(uses.routingKey()) {
    setObjectName(QStringLiteral("routingAttribution"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    ui::applyTextStyle(this, ui::AppTypography::caption().withSize(12).withColor(ui::AppColors::secondary));
    connect(&key_, &Notifier::changed, this, &RoutingAttribution::refresh);
    // Connecting brings no signal for the state already there, so the first text is set by hand.
    refresh();
}

void RoutingAttribution::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void RoutingAttribution::refresh() {
    const route_core::RoutingSettings* settings = key_.state().valueOrNull();
    // A failed read has no settings either and gets the same fallback.
    const route_core::RoutingService service = settings ? settings->service : route_core::RoutingService::regional;
    const QString text = ui::routingAttributionFor(ui::UiLocalizations::current(), service);
    if (ui::plainText(this) == text) return;
    setText(text);
    ui::followDirection(this);
}

}  // namespace vepra
