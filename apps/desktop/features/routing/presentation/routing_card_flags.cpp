/*
 * Works out what the routing card shows, without changing or storing anything. The settings, the
 * picked service and the typed text are first boiled down to flags; the status and the save button
 * are then derived from these flags, so the two cannot disagree.
 */
#include "features/routing/presentation/routing_card_flags.h"

#include "l10n/app_localizations.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/routing/routing_service_text.h"

namespace vepra {

using route_core::RoutingService;
using route_core::RoutingSettings;

std::optional<QString> storedRoutingValue(const RoutingSettings& settings, RoutingService service) {
    switch (service) {
        case RoutingService::regional: return settings.regionalKey;
        case RoutingService::graphhopper: return settings.graphhopperKey;
        case RoutingService::osrm: return settings.osrmUrl;
    }
    return std::nullopt;
}

bool routingTakesKey(RoutingService service) { return service != RoutingService::osrm; }

RoutingCardFlags routingCardFlags(const RoutingSettings* settings, std::optional<RoutingService> picked,
                                  const QString& fieldText) {
    RoutingCardFlags f;
    // The user's pick comes first, then the service in the settings, and the regional one while
    // there are no settings.
    f.chosen = picked ? *picked : settings ? settings->service : RoutingService::regional;
    if (settings) f.stored = storedRoutingValue(*settings, f.chosen);
    // No stored value counts as empty text, so a blank field is then unedited. With "abc" stored,
    // " abc " is unedited too, but an emptied field is an edit.
    f.edited = fieldText.trimmed() != f.stored.value_or(QString());
    const bool chosenInUse = settings && settings->service == f.chosen;
    // Picking another service whose key is already stored makes it switchable; typing a different
    // key turns this into an ordinary save.
    f.switchable = !f.edited && !chosenInUse && f.stored.has_value();
    f.inUse = chosenInUse && f.stored.has_value();
    return f;
}

RoutingCardStatus routingCardStatus(const RoutingCardFlags& flags) {
    // The order decides: an edited field can belong to a service in use, and one in use also has a
    // stored value, so the later checks would hide the earlier ones.
    if (flags.edited) return RoutingCardStatus::notSaved;
    if (flags.inUse) return RoutingCardStatus::inUse;
    if (flags.stored) return RoutingCardStatus::savedNotInUse;
    return RoutingCardStatus::noKey;
}

QString routingStatusText(RoutingCardStatus status, RoutingService service) {
    // An OSRM server takes an address, not a key.
    const bool key = routingTakesKey(service);
    switch (status) {
        case RoutingCardStatus::notSaved: return T(QStringLiteral("Not saved yet"), QStringLiteral("هنوز ذخیره نشده"));
        case RoutingCardStatus::inUse: return T(QStringLiteral("In use"), QStringLiteral("در حال استفاده"));
        case RoutingCardStatus::savedNotInUse:
            if (!key)
                return T(QStringLiteral("Address saved · not in use"),
                         QStringLiteral("نشانی ذخیره شده · استفاده نمی‌شود"));
            return T(QStringLiteral("Key saved · not in use"),
                     QStringLiteral("کلید ذخیره شده · استفاده نمی‌شود"));
        case RoutingCardStatus::noKey:
            if (!key) {
                return T(
                    QStringLiteral("No server address yet: Directions and reroutes are off"),
                    QStringLiteral(
                        "هنوز نشانی سروری نیست: مسیریابی و تغییر مسیر خاموش‌اند"));
            }
            return T(QStringLiteral("No key yet: Directions and reroutes are off"),
                     QStringLiteral(
                         "هنوز کلیدی نیست: مسیریابی و تغییر مسیر خاموش‌اند"));
    }
    return {};
}

QString routingSaveText(const RoutingCardFlags& flags) {
    if (!flags.switchable) return T(QStringLiteral("Save"), QStringLiteral("ذخیره"));
    const QString name = ui::routingServiceName(ui::UiLocalizations::current(), flags.chosen);
    return T(QStringLiteral("Use "), QStringLiteral("استفاده از ")) + name;
}

// With no edit and no switch to make there is nothing to save, and a running save blocks the next
// press.
bool routingSaveEnabled(const RoutingCardFlags& flags, bool saving) {
    return !saving && (flags.edited || flags.switchable);
}

}  // namespace vepra
