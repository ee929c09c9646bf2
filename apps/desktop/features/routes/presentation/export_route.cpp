/*
 * Runs one export for a visible widget and shows the outcome as a snack. The exporter answers with
 * an optional name, and an empty one ends the task silently. The snack host is found before the
 * wait and held weakly, because it may be gone when the save ends.
 */
#include "features/routes/presentation/export_route.h"

#include "features/routes/application/route_exporter.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_localizations.h"
#include "shell/overlay/snack_host.h"

#include <QPointer>

namespace vepra {

QCoro::Task<void> exportRoute(QWidget* context, Use<RouteExporter> routeExporter, route_core::SavedRoute route,
                              route_core::RouteFormat format) {
    if (!context || !context->isVisible()) co_return;
    QPointer<SnackHost> snacks = SnackHost::of(context);
    // Read before the wait, so the message keeps the language the export was started in.
    const bool fa = AppLocalizations::current().isFa();
    RouteExporter& exporter = routeExporter();
    try {
        auto exporting = exporter.exportRoute(std::move(route), format);
        const std::optional<QString> saved = co_await std::move(exporting);
        if (saved && snacks)
            snacks->show(fa ? *saved + QStringLiteral(" ذخیره شد") : QStringLiteral("Saved ") + *saved);
    } catch (const foundation::Exception& e) {
        foundation::reportCurrent(QStringLiteral("routes"));
        if (snacks)
            snacks->show((fa ? QStringLiteral("خروجی گرفتن نشد: ") : QStringLiteral("Export failed: ")) + e.toString());
    }
}

}  // namespace vepra
