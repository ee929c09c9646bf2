/*
 * Looks up places by sending one GET to a Nominatim search address and turning the JSON list it
 * returns into hits. search() trims the query, reserves a sending time, builds the address and
 * headers, waits for its turn and gives the body to parse(). parse() leaves out malformed entries,
 * splits each display name into name and address, then drops near-identical hits. Only
 * lastRequest_ changes between calls, and search() reads and writes it before its first
 * suspension, so overlapping searches each get their own turn.
 */
#include "route_core/place/place_search.h"

#include "foundation/core/number_text.h"
#include "foundation/net/user_agent.h"
#include "route_core/geo/geodesy.h"
#include "route_core/routing/coordinates.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <cmath>

namespace route_core {
namespace {

using Json = nlohmann::ordered_json;

// A precise timer: a coarse one may fire early and break the spacing.
QCoro::Task<> waitPrecisely(std::chrono::milliseconds duration) {
    // The timer sits in the coroutine frame and so lasts as long as the wait. The thread needs a
    // running event loop, or the timeout never arrives.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
}

std::optional<double> coordinate(const Json& value) {
    bool ok = false;
    const double d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

bool isText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

}  // namespace

QUrl PlaceSearch::defaultEndpoint() { return QUrl(QStringLiteral("https://nominatim.openstreetmap.org/search")); }

PlaceSearch::PlaceSearch(HttpGetFunction get, QUrl endpoint, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds spacing)
    : get_(std::move(get)), endpoint_(std::move(endpoint)), timeout_(timeout), spacing_(spacing) {}

QCoro::Task<std::vector<PlaceHit>> PlaceSearch::search(QString query, QString language, std::optional<GeoPoint> near) {
    const QString q = query.trimmed();
    // Returning before a slot is reserved means a blank query doesn't delay the next real one.
    if (q.isEmpty()) co_return std::vector<PlaceHit>{};

    const auto now = std::chrono::steady_clock::now();
    auto slot = now;
    // With a spacing of 1000 ms, calls at 0, 200 and 300 ms get the slots 0, 1000 and 2000 ms. The
    // stored time can therefore lie in the future.
    if (lastRequest_ && *lastRequest_ + spacing_ > now) slot = *lastRequest_ + spacing_;
    lastRequest_ = slot;

    QList<QPair<QString, QString>> items = {{QStringLiteral("q"), q},
                                            {QStringLiteral("format"), QStringLiteral("jsonv2")},
                                            {QStringLiteral("limit"), QStringLiteral("12")},
                                            {QStringLiteral("addressdetails"), QStringLiteral("0")}};
    if (near) {
        // Two opposite corners, longitude first: around lat 52, lng 13 the box runs from 12.5,
        // 52.5 to 13.5, 51.5. With bounded at 0 the box is a preference, and hits outside it can
        // still come back.
        const QStringList box = {numberText(near->lng - 0.5), numberText(near->lat + 0.5), numberText(near->lng + 0.5),
                                 numberText(near->lat - 0.5)};
        items.append({QStringLiteral("viewbox"), box.join(QLatin1Char(','))});
        items.append({QStringLiteral("bounded"), QStringLiteral("0")});
    }
    const QUrl url = withQuery(endpoint_, items);
    HttpGetOptions options;
    options.headers = {{"User-Agent", vepraUserAgent().toUtf8()},
                       {"Accept", "application/json"},
                       {"Accept-Language", language.toUtf8()}};
    options.timeout = timeout_;
    // Copied first: nothing of `this` is touched once waiting starts.
    const HttpGetFunction get = get_;

    // Rounded up, since cutting 999.4 ms to 999 would send too early. A slot that has already come
    // gives zero or less and skips the wait.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(slot - std::chrono::steady_clock::now());
    if (wait.count() > 0) co_await waitPrecisely(wait);

    const HttpResponse response = co_await get(url, std::move(options));
    if (response.status != 200) {
        throw NetworkException(QStringLiteral("Place search answered ") + QString::number(response.status));
    }
    co_return parse(response.body);
}

std::vector<PlaceHit> PlaceSearch::parse(const QString& body) {
    const Json json = parseJsonOrNothing(body);
    // A body that isn't JSON arrives as a discarded value, which is not an array, so it ends here
    // too.
    if (!json.is_array()) throw FormatException(QStringLiteral("Unexpected search reply"));

    std::vector<PlaceHit> hits;
    for (const Json& element : json) {
        // One bad entry is skipped without losing the others. These checks must come before the
        // lookups below: operator[] on a const object needs a key that exists.
        if (!element.is_object() || !isText(element, "lat") || !isText(element, "lon") ||
            !isText(element, "display_name")) {
            continue;
        }
        const auto lat = coordinate(element["lat"]);
        const auto lng = coordinate(element["lon"]);
        if (!lat || !lng) continue;

        const QString displayName = QString::fromStdString(element["display_name"].get<std::string>());
        const QStringList parts = displayName.split(QStringLiteral(", "));
        // split() returns at least one part even for an empty text, so first() has something to
        // read.
        QString name = parts.first();
        if (isText(element, "name")) {
            const QString own = QString::fromStdString(element["name"].get<std::string>());
            if (!own.isEmpty()) name = own;
        }
        PlaceHit hit;
        hit.name = name;
        // "Cafe Blau, Main Street, Berlin" named "Cafe Blau" gets the address "Main Street,
        // Berlin". If the entry's own name is "Blau", the whole display name stays as the address.
        hit.address =
            parts.first() == name ? parts.mid(1).join(QStringLiteral(", ")) : parts.join(QStringLiteral(", "));
        hit.point.lat = *lat;
        hit.point.lng = *lng;
        hits.push_back(std::move(hit));
    }

    // The same place often comes back as a node and as an area a few metres apart.
    std::vector<PlaceHit> kept;
    // The first of several duplicates wins, which keeps the order of the reply. Hits are compared
    // with kept ones only: of three with one name at 0, 100 and 200 along a line, the second goes
    // and the third stays.
    for (PlaceHit& hit : hits) {
        bool duplicate = false;
        for (const PlaceHit& k : kept) {
            if (k.name == hit.name && distanceBetween(k.point, hit.point) < 150) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) kept.push_back(std::move(hit));
    }
    return kept;
}

}  // namespace route_core
