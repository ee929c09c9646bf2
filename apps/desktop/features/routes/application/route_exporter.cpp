#include "features/routes/application/route_exporter.h"

#include "features/routes/application/routes_providers.h"
#include "foundation/core/errors.h"
#include "route_core/export/route_export.h"

#include <QRegularExpression>
#include <QUrl>

namespace vepra {

using route_core::RouteFormat;

QCoro::Task<std::optional<QString>> RouteExporter::exportRoute(route_core::SavedRoute saved, RouteFormat format) {
    auto loading = repository_.load(saved);
    const route_core::GeoRoute route = co_await std::move(loading);
    // Only GPX and KML are written; any other format would put GPX text under a foreign
    // extension, so it is offered as GPX.
    const RouteFormat written = format == RouteFormat::kml ? RouteFormat::kml : RouteFormat::gpx;
    const QString suggested = route_core::RouteExport::fileName(saved.name, written);
    const QByteArray content = route_core::RouteExport::write(route, written);
    auto saving = dialog_.saveBytes(content, suggested);
    const std::optional<QString> location = co_await std::move(saving);
    if (!location) co_return std::nullopt;
    co_return savedFileName(*location, suggested);
}

QString savedFileName(const QString& location, const QString& suggestedName) {
    // A location may come as a file URL or as a plain path with either separator.
    QString path = location;
    const QUrl url(location);
    if (url.isLocalFile()) path = url.toLocalFile();
    const QStringList segments = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return segments.isEmpty() ? suggestedName : segments.last();
}

std::unique_ptr<RouteExporter> makeRouteExporter(ProviderContainer& c) {
    return std::make_unique<RouteExporter>(c.read(routeRepositoryProvider), c.read(saveBytesDialogProvider));
}

}  // namespace vepra
