#pragma once

#include "foundation/net/http_get.h"
#include "route_core/foundation_names.h"
#include "route_core/place/place_hit.h"

#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

namespace route_core {

// Full place search on a Nominatim service. One per run: it spaces its requests a second apart,
// as the service's usage policy asks.
class PlaceSearch {
public:
    static QUrl defaultEndpoint();

    explicit PlaceSearch(HttpGetFunction get, QUrl endpoint = defaultEndpoint(),
                         std::chrono::milliseconds timeout = std::chrono::seconds(8),
                         std::chrono::milliseconds spacing = std::chrono::seconds(1));

    const QUrl& endpoint() const { return endpoint_; }

    // An empty query gives no hits and sends nothing. A status other than 200 fails with
    // NetworkException; a time-out reaches the caller as TimeoutException.
    QCoro::Task<std::vector<PlaceHit>> search(QString query, QString language, std::optional<GeoPoint> near);

    // Throws FormatException "Unexpected search reply" when the body is not a JSON list.
    static std::vector<PlaceHit> parse(const QString& body);

private:
    HttpGetFunction get_;
    QUrl endpoint_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds spacing_;
    // Start of the latest reserved request slot. Each request reserves its slot before it waits,
    // so overlapping searches line up a spacing apart instead of leaving together.
    std::optional<std::chrono::steady_clock::time_point> lastRequest_;
};

}  // namespace route_core
