/*
 * Composes the user-visible wording for the routing services, choosing English or Persian with
 * `pick` on the localization passed in. The attribution and the in-use line take the service name
 * from `routingServiceName`, so both name a service the same way. Nothing is stored: each call
 * builds its string from its arguments. Where a service has no field label or help of its own the
 * result is nullopt, which callers must check before use.
 */
#include "ui/routing/routing_service_text.h"

#include "ui/l10n/ui_l10n_format.h"

#include <QUrl>

namespace ui {

using route_core::RoutingService;

QString routingServiceName(const UiLocalizations& l10n, RoutingService service) {
    switch (service) {
        case RoutingService::regional: return pick(l10n, QStringLiteral("Neshan"), QStringLiteral("نشان"));
        case RoutingService::graphhopper: return QStringLiteral("GraphHopper");
        case RoutingService::osrm: return pick(l10n, QStringLiteral("OSRM server"), QStringLiteral("سرور OSRM"));
    }
    // Reached only by a value that matches none of the cases; the result is then a null string.
    return {};
}

std::optional<QString> routingFieldLabel(const UiLocalizations& l10n, RoutingService service) {
    switch (service) {
        case RoutingService::regional:
            return pick(l10n, QStringLiteral("Neshan API key"), QStringLiteral("کلید API نشان"));
        case RoutingService::graphhopper: return std::nullopt;
        case RoutingService::osrm:
            return pick(l10n, QStringLiteral("OSRM server address"), QStringLiteral("نشانی سرور OSRM"));
    }
    return std::nullopt;
}

std::optional<QString> routingHelp(const UiLocalizations& l10n, RoutingService service) {
    // Both languages splice in the same constants, so the address shown cannot differ between
    // them.
    const QString panel = QString::fromLatin1(kNeshanPanelHost);
    const QString example = QString::fromLatin1(kOsrmExampleAddress);
    switch (service) {
        case RoutingService::regional:
            return pick(
                l10n,
                QStringLiteral("Directions and live reroutes use Neshan with your own key, from the panel at ") +
                    panel + QStringLiteral("."),
                QStringLiteral(
                    "مسیریابی و تغییر مسیر در حین پخش با نشان و کلید خودتان انجام می‌شود؛ کلید را از پنل ") +
                    panel + QStringLiteral(" بگیرید."));
        case RoutingService::graphhopper: return std::nullopt;
        case RoutingService::osrm:
            return pick(
                l10n,
                QStringLiteral("Directions and live reroutes use an OSRM server you can use, for example your own: ") +
                    example + QStringLiteral(". No key."),
                QStringLiteral(
                    "مسیریابی و تغییر مسیر در حین پخش با یک سرور OSRM انجام می‌شود که به آن دسترسی دارید، مثلاً سرور خودتان: ") +
                    example + QStringLiteral(". کلید لازم نیست."));
    }
    return std::nullopt;
}

// The service names are written into the sentence itself, so a name changed in
// `routingServiceName` must be changed here as well.
QString routingNoKeyText(const UiLocalizations& l10n) {
    return pick(
        l10n,
        QStringLiteral("Directions follow real roads with your own routing service: Neshan, GraphHopper or an "
                       "OSRM server. Add it in Settings › Routing."),
        QStringLiteral(
            "مسیریابی روی خیابان‌های واقعی با سرویس مسیریابی خودتان انجام می‌شود: نشان، GraphHopper یا یک "
            "سرور OSRM. آن را در تنظیمات ‹ مسیریابی اضافه کنید."));
}

QString routingAttributionFor(const UiLocalizations& l10n, RoutingService service) {
    // The name is appended after the picked prefix, so a translation has to end where the name
    // belongs.
    return pick(l10n, QStringLiteral("Map data © OpenStreetMap contributors, routing by "),
                QStringLiteral(
                    "داده‌ی نقشه © مشارکت‌کنندگان OpenStreetMap، مسیریابی با ")) +
           routingServiceName(l10n, service);
}

QString routingInUseText(const UiLocalizations& l10n, const route_core::RoutingSettings& settings) {
    QString name = routingServiceName(l10n, settings.service);
    // The service is tested first, so an address still held in the settings does not appear beside
    // another service's name.
    if (settings.service == RoutingService::osrm) {
        // An unset address becomes an empty URL without a host, which leaves the plain name.
        // Strict parsing rejects malformed text instead of repairing it. From an address with
        // host, port and path, only the host goes into the brackets.
        QUrl url(settings.osrmUrl.value_or(QString()), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) name += QStringLiteral(" (") + url.host() + u')';
    }
    return pick(l10n, QStringLiteral("Routing with "), QStringLiteral("مسیریابی با ")) + name;
}

}  // namespace ui
