#pragma once

#include "foundation/core/errors.h"
#include "foundation/core/json.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place_hit.h"
#include "route_core/place/place_search.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGeoPositionInfoSource;
class QObject;

namespace vepra {

// A place search that failed, with the text to show.
class GeoSearchException : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return message(); }
};

// The words of a failed place search, reported under `area`; none for any other failure.
std::optional<QString> placeSearchFailure(const std::exception_ptr& error, const QString& area);

// Place search and the computer's own location.
class GeoApi {
public:
    virtual ~GeoApi() = default;
    virtual QCoro::Task<std::vector<route_core::PlaceHit>> search(QString query,
                                                                  std::optional<route_core::GeoPoint> near) = 0;
    // None when the position cannot be had for any reason.
    virtual QCoro::Task<std::optional<route_core::GeoPoint>> lastKnown() = 0;
};

// The platform has nothing that answers the channel.
class MissingPluginException : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return QStringLiteral("MissingPluginException(") + message() + ')'; }
};

// The platform's side of the channel failed, with its code.
class PlatformException : public foundation::Exception {
public:
    PlatformException(QString code, QString message) : Exception(std::move(message)), code_(std::move(code)) {}
    const QString& code() const { return code_; }
    QString toString() const override {
        return QStringLiteral("PlatformException(") + code_ + QStringLiteral(", ") + message() + ')';
    }

private:
    QString code_;
};

// A method channel to the native side: a call by name with JSON arguments and a JSON answer
// (none for a null answer). Fails with MissingPluginException or PlatformException.
class PlatformChannel {
public:
    virtual ~PlatformChannel() = default;
    virtual QCoro::Task<std::optional<foundation::Json>> invoke(QString method, foundation::Json arguments) = 0;
};

// "route_app/geo" where the platform has no handler for it: every call is missing its plug-in.
class UnhandledPlatformChannel final : public PlatformChannel {
public:
    explicit UnhandledPlatformChannel(QString name) : name_(std::move(name)) {}
    QCoro::Task<std::optional<foundation::Json>> invoke(QString method, foundation::Json arguments) override;

private:
    QString name_;
};

// The computer's position from the system location service.
class SystemLocation {
public:
    // Makes the system's position source; null when there is none.
    using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
    static SourceFactory systemSource();

    explicit SystemLocation(std::chrono::milliseconds limit = std::chrono::seconds(15),
                            SourceFactory factory = systemSource());
    std::chrono::milliseconds limit() const { return limit_; }
    // None when there is no source, access is refused, the service is off or the limit passed.
    QCoro::Task<std::optional<route_core::GeoPoint>> lastKnown();

private:
    std::chrono::milliseconds limit_;
    SourceFactory factory_;
};

// Search over the platform channel "route_app/geo".
class MethodChannelGeoApi final : public GeoApi {
public:
    static constexpr const char* kChannel = "route_app/geo";

    MethodChannelGeoApi(PlatformChannel& channel, SystemLocation& location);
    // The near point is not passed on. No handler gives no hits; a platform failure a
    // GeoSearchException.
    QCoro::Task<std::vector<route_core::PlaceHit>> search(QString query,
                                                          std::optional<route_core::GeoPoint> near) override;
    // As `search`, but none when no handler answers the channel: nothing was searched.
    QCoro::Task<std::optional<std::vector<route_core::PlaceHit>>> searchIfHandled(QString query);
    QCoro::Task<std::optional<route_core::GeoPoint>> lastKnown() override;

    // The hits of the channel's answer; elements without numeric "lat" and "lng" are left out.
    // FormatException for an answer that is not a list.
    static std::vector<route_core::PlaceHit> parse(const foundation::Json& answer);

private:
    PlatformChannel& channel_;
    SystemLocation& location_;
};

// The web search first, asked in the interface's language; the platform channel when it finds
// nothing or fails. A failed web search fails the search (GeoSearchException "Search failed. Check
// the internet connection.") unless the platform really searched in its place.
class SearchingGeoApi final : public GeoApi {
public:
    // The interface's language code ("en", "fa") at the time of each search.
    using Language = std::function<QString()>;

    SearchingGeoApi(MethodChannelGeoApi channel, route_core::PlaceSearch& web, Language language);
    QCoro::Task<std::vector<route_core::PlaceHit>> search(QString query,
                                                          std::optional<route_core::GeoPoint> near) override;
    QCoro::Task<std::optional<route_core::GeoPoint>> lastKnown() override;

private:
    MethodChannelGeoApi channel_;
    route_core::PlaceSearch& web_;
    Language language_;
};

}  // namespace vepra
