/*
 * Gives the wording for the three kinds of stop in English and Persian. The label follows the
 * localizations passed in, while the hint and the caption take no such argument and leave the
 * choice to T(). All return plain strings, so callers must ask again after a language change.
 */
#include "features/directions/presentation/directions_texts.h"

namespace vepra {

QString AppLabels::directionsEndLabel(const AppLocalizations& l10n, DirectionsEnd end) {
    // Chosen by the end's name, not its enum value, so a renamed end would fall through to
    // "Destination".
    const QString name = directionsEndName(end);
    if (name == QLatin1String("start")) return pick(l10n, QStringLiteral("Start"), QStringLiteral("مبدأ"));
    if (name == QLatin1String("pickup")) return pick(l10n, QStringLiteral("Pickup"), QStringLiteral("سوار کردن مسافر"));
    return pick(l10n, QStringLiteral("Destination"), QStringLiteral("مقصد"));
}

QString pickingHint(DirectionsEnd end) {
    switch (end) {
        case DirectionsEnd::start:
            return T(QStringLiteral("A click on the map sets the start."),
                     QStringLiteral("کلیک روی نقشه مبدأ را تعیین می‌کند."));
        case DirectionsEnd::pickup:
            return T(
                QStringLiteral("A click on the map sets the pickup."),
                QStringLiteral(
                    "کلیک روی نقشه جای سوار کردن مسافر را تعیین می‌کند."));
        // Destination leaves the switch for the return below, so a value outside the enum also
        // gets a text.
        case DirectionsEnd::destination: break;
    }
    return T(QStringLiteral("A click on the map sets the destination."),
             QStringLiteral("کلیک روی نقشه مقصد را تعیین می‌کند."));
}

QString pickingCaption(DirectionsEnd end) {
    switch (end) {
        case DirectionsEnd::start:
            return T(QStringLiteral("Click to set the start"), QStringLiteral("برای تعیین مبدأ کلیک کنید"));
        case DirectionsEnd::pickup:
            return T(QStringLiteral("Click to set the pickup"),
                     QStringLiteral("برای تعیین جای سوار کردن مسافر کلیک کنید"));
        case DirectionsEnd::destination: break;
    }
    return T(QStringLiteral("Click to set the destination"), QStringLiteral("برای تعیین مقصد کلیک کنید"));
}

}  // namespace vepra
