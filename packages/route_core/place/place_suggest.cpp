/*
 * Fetches place suggestions while someone types. TypeAhead::typed() stores the latest text and
 * restarts a timer; when that runs out, fire() passes the stored request to ask(), which awaits
 * the suggester and calls the receiver. A generation counter, shared between the TypeAhead and its
 * running requests, decides whether an answer is still wanted: cancel() raises it, and typed()
 * does so through cancel(). PlaceSuggest is the suggester that queries a Photon address and turns
 * the GeoJSON features into hits.
 */
#include "route_core/place/place_suggest.h"

#include "foundation/core/number_text.h"
#include "foundation/net/user_agent.h"
#include "route_core/routing/coordinates.h"

#include <QLoggingCategory>

namespace route_core {
namespace {

Q_LOGGING_CATEGORY(lcPlaces, "vepra.places")

using Json = nlohmann::ordered_json;

// Missing, non-text and empty values all give nothing, so callers can move on to the next key with
// a single test.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Runs one suggestion request and hands its answer on only while it is still the latest one.
QCoro::Task<> ask(std::shared_ptr<PlaceSuggester> suggester, QString text, std::optional<GeoPoint> near,
                  std::function<bool()> stillLatest, TypeAhead::Receiver receiver) {
    std::vector<PlaceHit> hits;
    try {
        // The coroutine frame holds its own shared_ptr, which keeps the suggester alive through
        // the await even if the TypeAhead is destroyed meanwhile.
        hits = co_await suggester->suggest(std::move(text), std::move(near));
    } catch (const Exception&) {
        co_return;
    } catch (const std::exception& e) {
        // A bug, not a failed request: still nothing may escape into the event loop.
        qCWarning(lcPlaces) << "suggestion request failed:" << e.what();
        co_return;
    } catch (...) {
        qCWarning(lcPlaces) << "suggestion request failed";
        co_return;
    }
    // Tested after the await, because the text may have changed or the field may have gone while
    // the request was running.
    if (!stillLatest() || !receiver) co_return;
    // The receiver has its own try block, so its failure is logged as such and not as a failed
    // request.
    try {
        receiver(std::move(hits));
    } catch (const std::exception& e) {
        qCWarning(lcPlaces) << "suggestion receiver failed:" << e.what();
    } catch (...) {
        qCWarning(lcPlaces) << "suggestion receiver failed";
    }
}

}  // namespace

QUrl PlaceSuggest::defaultEndpoint() { return QUrl(QStringLiteral("https://photon.komoot.io/api/")); }

PlaceSuggest::PlaceSuggest(HttpGetFunction get, QUrl endpoint, std::chrono::milliseconds timeout)
    : get_(std::move(get)), endpoint_(std::move(endpoint)), timeout_(timeout) {}

QCoro::Task<std::vector<PlaceHit>> PlaceSuggest::suggest(QString text, std::optional<GeoPoint> near) {
    const QString q = text.trimmed();
    // This limit is separate from TypeAhead's minLength: a field set to 2 would start requests for
    // "ab" and still get an empty list from here.
    if (q.size() < 3) co_return std::vector<PlaceHit>{};

    QList<QPair<QString, QString>> items = {
        {QStringLiteral("q"), q}, {QStringLiteral("limit"), QStringLiteral("12")}, {QStringLiteral("lang"), language_}};
    if (near) {
        items.append({QStringLiteral("lat"), numberText(near->lat)});
        items.append({QStringLiteral("lon"), numberText(near->lng)});
    }
    HttpGetOptions options;
    options.headers = {{"User-Agent", vepraUserAgent().toUtf8()}, {"Accept", "application/json"}};
    options.timeout = timeout_;
    // A local copy for the frame: after the await only locals and the static parse() are used.
    const HttpGetFunction get = get_;
    const HttpResponse response = co_await get(withQuery(endpoint_, items), std::move(options));
    if (response.status != 200) {
        throw NetworkException(QStringLiteral("Suggestions answered ") + QString::number(response.status));
    }
    co_return parse(response.body);
}

std::vector<PlaceHit> PlaceSuggest::parse(const QString& body) {
    const Json json = parseJsonOrNothing(body);
    // Broken JSON comes back as a discarded value, which is no object either, so it takes the same
    // exception as a wrong layout.
    const auto features = json.is_object() ? json.find("features") : json.end();
    if (!json.is_object() || features == json.end() || !features->is_array()) {
        throw FormatException(QStringLiteral("Unexpected suggestion reply"));
    }
    std::vector<PlaceHit> hits;
    for (const Json& feature : *features) {
        if (!feature.is_object()) continue;
        const auto geometry = feature.find("geometry");
        const auto properties = feature.find("properties");
        if (geometry == feature.end() || !geometry->is_object() || properties == feature.end() ||
            !properties->is_object()) {
            continue;
        }
        const auto coordinates = geometry->find("coordinates");
        if (coordinates == geometry->end() || !coordinates->is_array() || coordinates->size() < 2 ||
            !(*coordinates)[0].is_number() || !(*coordinates)[1].is_number()) {
            continue;
        }
        const Json& props = *properties;
        QString name;
        // A feature without a name falls back to its street: "Hauptstrasse" with the house number
        // "5" becomes "Hauptstrasse 5". With neither it is skipped, as there would be nothing to
        // show.
        if (auto own = nonEmptyText(props, "name")) {
            name = *own;
        } else if (auto street = nonEmptyText(props, "street")) {
            name = *street;
            const auto number = props.find("housenumber");
            if (number != props.end() && number->is_string()) {
                name += QLatin1Char(' ') + QString::fromStdString(number->get<std::string>());
            }
        } else {
            continue;
        }
        QStringList address;
        for (const char* key : {"street", "city", "state", "country"}) {
            // Parts equal to the name are left out: the city Berlin in Germany gets the address
            // "Germany". A name built as "Hauptstrasse 5" differs from the street, so
            // "Hauptstrasse" stays in its address.
            if (auto part = nonEmptyText(props, key); part && *part != name) address << *part;
        }
        PlaceHit hit;
        hit.name = name;
        hit.address = address.join(QStringLiteral(", "));
        // GeoJSON puts longitude first: [13.4, 52.5] is lat 52.5, lng 13.4.
        hit.point.lat = (*coordinates)[1].get<double>();
        hit.point.lng = (*coordinates)[0].get<double>();
        hits.push_back(std::move(hit));
    }
    return hits;
}

TypeAhead::TypeAhead(std::shared_ptr<PlaceSuggester> suggester, int minLength, std::chrono::milliseconds delay)
    : suggester_(std::move(suggester)), minLength_(minLength), delay_(delay) {
    timer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the quiet time is a promise to the user.
    timer_.setTimerType(Qt::PreciseTimer);
    // With timer_ as the context the connection ends with this object, and since copying is
    // deleted, the captured pointer keeps matching the timer's owner.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { fire(); });
}

// Raising the generation here stops running requests from calling a receiver after the field is
// gone.
TypeAhead::~TypeAhead() { cancel(); }

void TypeAhead::cancel() {
    timer_.stop();
    pending_.reset();
    ++shared_->generation;
}

void TypeAhead::typed(QString text, std::optional<GeoPoint> near, Receiver receiver) {
    // Comes first so that even a text too short to search voids the earlier answers.
    cancel();
    const QString trimmed = text.trimmed();
    if (trimmed.size() < minLength_) {
        // Called at once, inside typed(), so that the receiver can clear old suggestions without
        // waiting for the timer.
        if (receiver) receiver({});
        return;
    }
    // The generation is read after cancel() raised it. If it went from 4 to 5, this request
    // carries 5, and the next keystroke makes it 6 and voids this one.
    pending_ = Pending{trimmed, std::move(near), std::move(receiver), shared_->generation};
    // With a delay of 350 ms, keystrokes at 0, 200 and 400 ms lead to one request, at 750 ms.
    timer_.start(delay_);
}

void TypeAhead::fire() {
    if (!pending_ || !suggester_) return;
    Pending p = std::move(*pending_);
    pending_.reset();
    std::shared_ptr<Shared> shared = shared_;
    const int generation = p.generation;
    // Captures the shared counter and not `this`, because it may run after the TypeAhead is
    // destroyed.
    auto stillLatest = [shared, generation] { return shared->generation == generation; };
    // Started and left to run: it checks the generation before it calls back and catches everything.
    ask(suggester_, std::move(p.text), std::move(p.near), std::move(stillLatest), std::move(p.receiver));
}

}  // namespace route_core
