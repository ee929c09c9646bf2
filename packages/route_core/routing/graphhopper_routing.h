#pragma once

#include "foundation/net/http_get.h"
#include "route_core/foundation_names.h"
#include "route_core/routing/routing_provider.h"

#include <QUrl>

namespace route_core {

// Asks the GraphHopper routing API with the user's key. Immutable; keeps nothing between requests.
class GraphHopperRouting : public RoutingProvider {
public:
    static constexpr size_t kMaxPoints = 5;
    // The production route endpoint; a setting so tests and other deployments can point elsewhere.
    static QUrl defaultEndpoint();

    GraphHopperRouting(QString key, HttpGetFunction get, QUrl endpoint = defaultEndpoint(),
                       std::chrono::milliseconds timeout = kRoutingTimeout);

    const QString& key() const { return key_; }
    const QUrl& endpoint() const { return endpoint_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    QCoro::Task<RoutingResult> route(std::vector<GeoPoint> points, TravelMode mode) override;

    // The key travels in this address: never log it or quote it in a message.
    QUrl requestUri(const std::vector<GeoPoint>& points, TravelMode mode) const;
    static RoutingResult parse(int status, const QString& body);

private:
    QString key_;
    HttpGetFunction get_;
    QUrl endpoint_;
    std::chrono::milliseconds timeout_;
};

}  // namespace route_core
