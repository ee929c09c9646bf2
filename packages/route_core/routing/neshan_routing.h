#pragma once

#include "foundation/net/http_get.h"
#include "route_core/foundation_names.h"
#include "route_core/routing/routing_provider.h"

#include <QUrl>

namespace route_core {

// Asks the Neshan directions API with the user's key, sent in a header. Once the key is refused the
// traffic-aware endpoint (485) it uses the endpoint without traffic for the rest of its life.
class NeshanRouting : public RoutingProvider {
public:
    static constexpr size_t kMaxPoints = 10;
    // The production directions endpoint; a setting so tests can point elsewhere.
    static QUrl defaultEndpoint();

    NeshanRouting(QString key, HttpGetFunction get, QUrl endpoint = defaultEndpoint(),
                  std::chrono::milliseconds timeout = kRoutingTimeout);

    const QString& key() const { return key_; }
    const QUrl& endpoint() const { return endpoint_; }
    // The endpoint with "/no-traffic" appended to its path.
    QUrl noTrafficEndpoint() const;
    std::chrono::milliseconds timeout() const { return timeout_; }
    bool usesNoTraffic() const { return noTraffic_; }

    // The client must stay alive until the task completes: it may switch its endpoint on the way.
    QCoro::Task<RoutingResult> route(std::vector<GeoPoint> points, TravelMode mode) override;

    QUrl requestUri(const std::vector<GeoPoint>& points, TravelMode mode, bool traffic) const;
    static RoutingResult parse(int status, const QString& body);

private:
    QString key_;
    HttpGetFunction get_;
    QUrl endpoint_;
    std::chrono::milliseconds timeout_;
    // Only ever set from false to true.
    bool noTraffic_ = false;
};

}  // namespace route_core
