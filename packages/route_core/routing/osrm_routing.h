#pragma once

#include "foundation/net/http_get.h"
#include "route_core/foundation_names.h"
#include "route_core/routing/routing_provider.h"

#include <QUrl>

#include <optional>

namespace route_core {

// Asks an OSRM server at the address the user gave. Immutable; keeps nothing between requests.
class OsrmRouting : public RoutingProvider {
public:
    static constexpr size_t kMaxPoints = 25;

    OsrmRouting(QString serverAddress, HttpGetFunction get, std::chrono::milliseconds timeout = kRoutingTimeout);

    const QString& serverAddress() const { return serverAddress_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    QCoro::Task<RoutingResult> route(std::vector<GeoPoint> points, TravelMode mode) override;

    // <server path>/route/v1/<profile>/<lng,lat;...>?overview=full&geometries=geojson
    QUrl requestUri(const std::vector<GeoPoint>& points, TravelMode mode) const;
    static RoutingResult parse(int status, const QString& body);

    // The typed address when it is an http or https address with a host.
    static std::optional<QUrl> serverUrl(const QString& typed);

private:
    QString serverAddress_;
    HttpGetFunction get_;
    std::chrono::milliseconds timeout_;
};

}  // namespace route_core
