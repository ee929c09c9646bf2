#pragma once

#include "foundation/net/http_get.h"
#include "route_core/foundation_names.h"
#include "route_core/place/place_hit.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace route_core {

class PlaceSuggester {
public:
    virtual ~PlaceSuggester() = default;
    // Keep the suggester alive until the task completes.
    virtual QCoro::Task<std::vector<PlaceHit>> suggest(QString text, std::optional<GeoPoint> near) = 0;
};

// Type-ahead suggestions from a Photon service.
class PlaceSuggest : public PlaceSuggester {
public:
    static QUrl defaultEndpoint();

    explicit PlaceSuggest(HttpGetFunction get, QUrl endpoint = defaultEndpoint(),
                          std::chrono::milliseconds timeout = std::chrono::seconds(6));

    const QUrl& endpoint() const { return endpoint_; }
    const QString& language() const { return language_; }

    // Fewer than 3 characters after trimming give no hits and send nothing. A status other than
    // 200 fails with NetworkException; a time-out reaches the caller as TimeoutException.
    QCoro::Task<std::vector<PlaceHit>> suggest(QString text, std::optional<GeoPoint> near) override;

    // Throws FormatException "Unexpected suggestion reply" unless the body is an object with a
    // "features" list.
    static std::vector<PlaceHit> parse(const QString& body);

private:
    QString language_ = QStringLiteral("default");
    HttpGetFunction get_;
    QUrl endpoint_;
    std::chrono::milliseconds timeout_;
};

// Debounces suggestion requests for one search field and delivers only the answer to the latest
// text. Failed requests are dropped without a call.
class TypeAhead {
public:
    using Receiver = std::function<void(std::vector<PlaceHit>)>;

    explicit TypeAhead(std::shared_ptr<PlaceSuggester> suggester, int minLength = 3,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(350));
    ~TypeAhead();
    TypeAhead(const TypeAhead&) = delete;
    TypeAhead& operator=(const TypeAhead&) = delete;

    void typed(QString text, std::optional<GeoPoint> near, Receiver receiver);
    // Stops the pending timer and voids every answer still in flight.
    void cancel();

private:
    struct Shared {
        int generation = 0;
    };
    struct Pending {
        QString text;
        std::optional<GeoPoint> near;
        Receiver receiver;
        int generation = 0;
    };
    void fire();

    std::shared_ptr<PlaceSuggester> suggester_;
    int minLength_;
    std::chrono::milliseconds delay_;
    // Shared with requests in flight, which may outlive the field.
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::optional<Pending> pending_;
    QTimer timer_;
};

}  // namespace route_core
