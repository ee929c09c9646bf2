#pragma once

#include "features/common/application/provider_container.h"
#include "features/routes/application/save_bytes_dialog.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/route_format.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vepra {

// Writes a saved route to a file the user picks.
class RouteExporter {
public:
    RouteExporter(route_core::RouteRepository& repository, SaveBytesDialog& dialog)
        : repository_(repository), dialog_(dialog) {}

    // The name of the file written, or none when the user cancelled. KML for `kml`, GPX for
    // every other format, each under its own extension.
    QCoro::Task<std::optional<QString>> exportRoute(route_core::SavedRoute route, route_core::RouteFormat format);

private:
    route_core::RouteRepository& repository_;
    SaveBytesDialog& dialog_;
};

// The last non-empty segment of the chosen location's path, or the suggested name when the
// path has none.
QString savedFileName(const QString& location, const QString& suggestedName);

std::unique_ptr<RouteExporter> makeRouteExporter(ProviderContainer& c);

inline const Provider<RouteExporter> routeExporterProvider{QStringLiteral("routeExporterProvider"), makeRouteExporter};

}  // namespace vepra
