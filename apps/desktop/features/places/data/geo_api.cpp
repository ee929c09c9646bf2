/*
 * Answers address searches and own-position requests. `SearchingGeoApi` asks the web search first
 * and falls back to `MethodChannelGeoApi`, which sends the query over a platform channel and
 * parses the JSON reply. Position requests pass through both to `SystemLocation`, which turns Qt's
 * position signals into one awaited answer. Search failures with a text to show travel as
 * `GeoSearchException`, and `placeSearchFailure` takes that text out again.
 */
#include "features/places/data/geo_api.h"

#include "failures/place_failures.h"
#include "foundation/events/app_errors.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QGeoPositionInfoSource>
#include <QPromise>
#include <QTimer>

#include <cmath>

namespace vepra {

// Rethrows the stored error so that its type can be matched and `reportCurrent` runs while it is
// being handled. Only a `GeoSearchException` gives a text; other errors give none and are not
// reported here. `error` must not be null, as `std::rethrow_exception` requires.
std::optional<QString> placeSearchFailure(const std::exception_ptr& error, const QString& area) {
    try {
        std::rethrow_exception(error);
    } catch (const GeoSearchException& e) {
        foundation::reportCurrent(area);
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

using foundation::Json;
using route_core::GeoPoint;
using route_core::PlaceHit;

QCoro::Task<std::optional<Json>> UnhandledPlatformChannel::invoke(QString method, Json) {
    throw MissingPluginException(
        QStringLiteral("No implementation found for method %1 on channel %2").arg(method, name_));
    // Not reached, but it makes this function a coroutine, so the exception comes out when the
    // task is awaited and not at the call.
    co_return std::nullopt;
}

SystemLocation::SourceFactory SystemLocation::systemSource() {
    return [](QObject* parent) { return QGeoPositionInfoSource::createDefaultSource(parent); };
}

SystemLocation::SystemLocation(std::chrono::milliseconds limit, SourceFactory factory)
    : limit_(limit), factory_(std::move(factory)) {}

QCoro::Task<std::optional<GeoPoint>> SystemLocation::lastKnown() {
    // Owns the source and the guard timer; it outlives this frame only until the answer comes.
    struct Request {
        // Also the context of the connections and the timer, so none of their handlers runs once
        // the request is destroyed.
        QObject owner;
        QPromise<std::optional<GeoPoint>> promise;
        bool done = false;
        void finish(std::optional<GeoPoint> value) {
            // A position, an error and the time limit can each end the request. The first one
            // wins, and the finished promise gets no second result.
            if (done) return;
            done = true;
            promise.addResult(std::move(value));
            promise.finish();
        }
    };
    auto request = std::make_shared<Request>();
    request->promise.start();
    QGeoPositionInfoSource* source = nullptr;
    try {
        // Nothing here deletes the source, so the factory must give it this parent, as
        // `systemSource` does.
        source = factory_ ? factory_(&request->owner) : nullptr;
    } catch (...) {
        // A factory that throws counts as having no location service.
        source = nullptr;
    }
    // No service, or access refused up front: nothing to ask.
    if (!source || source->error() == QGeoPositionInfoSource::AccessError) co_return std::nullopt;

    // The handlers belong to connections that live as long as the request's `owner`. A shared
    // pointer in them would make the request keep itself alive for good.
    std::weak_ptr<Request> weak = request;
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, &request->owner,
                     [weak](const QGeoPositionInfo& info) {
                         auto r = weak.lock();
                         if (!r) return;
                         if (!info.isValid()) {
                             r->finish(std::nullopt);
                             return;
                         }
                         const QGeoCoordinate c = info.coordinate();
                         r->finish(GeoPoint{c.latitude(), c.longitude(), std::nullopt, std::nullopt});
                     });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, &request->owner,
                     [weak](QGeoPositionInfoSource::Error) {
                         if (auto r = weak.lock()) r->finish(std::nullopt);
                     });
    // A source that never answers still ends at the limit.
    QTimer::singleShot(limit_, &request->owner, [weak] {
        if (auto r = weak.lock()) r->finish(std::nullopt);
    });
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // Comes after the connections and the timer are in place, so an answer given at once is not
    // missed.
    source->requestUpdate(static_cast<int>(limit_.count()));

    // The promise keeps an answer that has already come, so the wait works either way. This
    // frame's `request` keeps the source alive until then.
    QFuture<std::optional<GeoPoint>> future = request->promise.future();
    co_await future;
    std::optional<GeoPoint> result = future.result();
    co_return result;
}

MethodChannelGeoApi::MethodChannelGeoApi(PlatformChannel& channel, SystemLocation& location)
    : channel_(channel), location_(location) {}

namespace {

QString textOf(const Json& element, const char* key) {
    const auto it = element.find(key);
    // A missing key and a JSON null both give a null string, not an error.
    if (it == element.end() || it->is_null()) return QString();
    if (it->is_string()) return foundation::fromStdString(it->get<std::string>());
    // Other values come back as their JSON text: the number 12 gives "12".
    return foundation::fromStdString(it->dump());
}

std::optional<double> numberOf(const Json& element, const char* key) {
    const auto it = element.find(key);
    // A number in quotes counts as missing: 52.1 gives a value, "52.1" gives none.
    if (it == element.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// A null answer means no hits, and any other answer that is not an array throws. Unusable elements
// are skipped one by one, so a bad one does not cost the rest.
std::vector<PlaceHit> MethodChannelGeoApi::parse(const Json& answer) {
    if (answer.is_null()) return {};
    if (!answer.is_array()) throw foundation::FormatException(QStringLiteral("Unexpected search reply"));
    std::vector<PlaceHit> hits;
    for (const Json& element : answer) {
        if (!element.is_object()) continue;
        const auto lat = numberOf(element, "lat");
        const auto lng = numberOf(element, "lng");
        // The limits themselves are valid: a latitude of 90 passes, 90.5 is skipped.
        if (!lat || !lng || std::abs(*lat) > 90 || std::abs(*lng) > 180) continue;
        hits.push_back(PlaceHit{textOf(element, "address"), textOf(element, "name"),
                                GeoPoint{*lat, *lng, std::nullopt, std::nullopt}});
    }
    return hits;
}

QCoro::Task<std::vector<PlaceHit>> MethodChannelGeoApi::search(QString query, std::optional<GeoPoint>) {
    auto asking = searchIfHandled(std::move(query));
    std::optional<std::vector<PlaceHit>> hits = co_await std::move(asking);
    // A channel that nobody answers looks like an empty result here; `searchIfHandled` keeps the
    // two apart.
    co_return hits ? std::move(*hits) : std::vector<PlaceHit>{};
}

// Gives none when nothing answers the channel, a list that may be empty when something did, and
// throws `GeoSearchException` when the platform reports an error. `SearchingGeoApi::search` relies
// on the difference between none and empty.
QCoro::Task<std::optional<std::vector<PlaceHit>>> MethodChannelGeoApi::searchIfHandled(QString query) {
    std::optional<Json> answer;
    try {
        Json arguments = Json::object();
        arguments["query"] = foundation::toStdString(query);
        auto asking = channel_.invoke(QStringLiteral("search"), std::move(arguments));
        answer = co_await std::move(asking);
    } catch (const MissingPluginException&) {
        co_return std::nullopt;
    } catch (const PlatformException& e) {
        if (e.code() == QLatin1String("no_geocoder")) {
            throw GeoSearchException(failures::noAddressSearch());
        }
        throw GeoSearchException(failures::searchFailed());
    }
    // Outside the try block, so a malformed reply reaches the caller as the `FormatException` from
    // `parse`.
    co_return answer ? parse(*answer) : std::vector<PlaceHit>{};
}

QCoro::Task<std::optional<GeoPoint>> MethodChannelGeoApi::lastKnown() { co_return co_await location_.lastKnown(); }

SearchingGeoApi::SearchingGeoApi(MethodChannelGeoApi channel, route_core::PlaceSearch& web, Language language)
    : channel_(std::move(channel)), web_(web), language_(std::move(language)) {}

QCoro::Task<std::vector<PlaceHit>> SearchingGeoApi::search(QString query, std::optional<GeoPoint> near) {
    bool webFailed = false;
    try {
        const QString language = language_ ? language_() : QString();
        // An unset `language_` or an empty name falls back to English.
        auto searching = web_.search(query, language.isEmpty() ? QStringLiteral("en") : language, near);
        std::vector<PlaceHit> hits = co_await std::move(searching);
        // An empty web result does not end the search; the platform is asked as well.
        if (!hits.empty()) co_return hits;
    } catch (const foundation::Exception&) {
        // Offline or a service failure: the platform's search may still answer.
        webFailed = true;
    }
    auto searching = channel_.searchIfHandled(query);
    std::optional<std::vector<PlaceHit>> hits = co_await std::move(searching);
    // An empty list counts as the platform's answer, even after the web search failed.
    if (hits) co_return std::move(*hits);
    // Nothing searched in the web search's place: its failure is the answer, not "nothing found".
    if (webFailed) throw GeoSearchException(failures::searchFailed());
    co_return std::vector<PlaceHit>{};
}

QCoro::Task<std::optional<GeoPoint>> SearchingGeoApi::lastKnown() { co_return co_await channel_.lastKnown(); }

}  // namespace vepra
