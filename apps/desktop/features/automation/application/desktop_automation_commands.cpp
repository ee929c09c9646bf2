/*
 * Answers automation requests, each a method, a path and parameters, with a JSON body and an HTTP
 * status. The entry point merges query and body into one argument object and picks a handler by
 * exact method and path. Handlers read arguments through the small helpers at the top, turn names
 * or ids into saved routes, places and devices, and then drive the shared playback, place hold and
 * reroute objects. They are coroutines, so shared state can change at every co_await; results are
 * therefore read from that state after the action has finished. A refusal comes back as an "error"
 * text with a 4xx or 5xx status.
 */
#include "features/automation/application/desktop_automation_commands.h"

#include "failures/playback_failures.h"
#include "features/common/application/next_change.h"
#include "features/devices/application/devices_providers.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/playback/application/start_rule.h"
#include "features/reroute/application/live_reroute.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/core/errors.h"
#include "foundation/core/json.h"
#include "foundation/events/app_errors.h"
#include "route_core/geo/geo_path.h"
#include "route_core/model/route_format.h"
#include "route_core/timeline/playback_repeat.h"
#include "route_core/timeline/speed_profile.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vepra {

namespace {

using foundation::ControlAnswer;
using foundation::fromStdString;
using foundation::Json;
using foundation::jsonTextForm;
using foundation::toStdString;

const QString kArea = QStringLiteral("automation");

ControlAnswer answer(Json body, int status = 200) { return ControlAnswer{std::move(body), status}; }

// Every refusal has this one shape, an object with a single "error" text, so a client can tell it
// from a result by the status or by that key.
ControlAnswer failure(int status, const QString& message) {
    Json body = Json::object();
    body["error"] = toStdString(message);
    return answer(std::move(body), status);
}

Json text(const QString& s) { return Json(toStdString(s)); }
// A missing value stays in the answer as JSON null instead of dropping its key, so the set of keys
// does not depend on the state.
Json textOrNull(const std::optional<QString>& s) { return s ? text(*s) : Json(nullptr); }

// True for a key that holds null as well. Callers that treat null like a missing key have to test
// for it themselves.
bool has(const Json& args, const char* key) { return args.contains(key); }

// Null pointer for a missing key, but a pointer to a JSON null when the key is there with null.
// The pointer leads into args, so it is good only while args lives and that entry stays in place.
const Json* valueOf(const Json& args, const char* key) {
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// The empty text for a missing key or null.
QString textArg(const Json& args, const char* key) {
    const Json* v = valueOf(args, key);
    if (!v || v->is_null()) return {};
    return jsonTextForm(*v);
}

// A JSON number, or a text that is a whole decimal number; nothing else. NaN and infinities
// are not decimal numbers, so they never pass a range check by comparing false.
std::optional<double> numberArg(const Json& args, const char* key) {
    const Json* v = valueOf(args, key);
    if (!v) return std::nullopt;
    // JSON numbers skip the text pattern; integers are converted to double here too.
    if (v->is_number()) {
        const double d = v->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!v->is_string()) return std::nullopt;
    // Query values arrive as text, so numbers must be readable from strings. "50", "-3.5", ".5",
    // "5." and "1e3" match; "0x10", "1,5", "nan" and an empty text do not. Static, so the pattern
    // is built once.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = fromStdString(v->get<std::string>()).trimmed();
    if (!decimal.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // Matching the pattern is not enough: "1e999" has the right form but is too large for a
    // double, and it is dropped here. Callers see the same empty result as for a missing key.
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

QString statusName(DesktopPlaybackStatus s) {
    switch (s) {
        case DesktopPlaybackStatus::idle: return QStringLiteral("idle");
        case DesktopPlaybackStatus::starting: return QStringLiteral("starting");
        case DesktopPlaybackStatus::playing: return QStringLiteral("playing");
        case DesktopPlaybackStatus::paused: return QStringLiteral("paused");
        case DesktopPlaybackStatus::finished: return QStringLiteral("finished");
        case DesktopPlaybackStatus::error: return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can point out a status added later.
    return QStringLiteral("idle");
}

// First by exact id, then by name ignoring letter case; the list order decides between equals.
template <class T, class Id, class Name>
std::optional<T> findIn(const std::vector<T>& items, const QString& key, Id id, Name name) {
    // The id pass covers the whole list before any name is looked at. With items (id "a", name
    // "B") and (id "B", name "C"), the key "B" gives the second one, although the first has a
    // matching name. Ids are compared with letter case.
    for (const T& item : items) {
        if (id(item) == key) return item;
    }
    const QString lower = key.toLower();
    for (const T& item : items) {
        if (name(item).toLower() == lower) return item;
    }
    return std::nullopt;
}

QString notReady(const Device& d) { return d.name + QStringLiteral(": ") + deviceStateDescription(d.state); }

// Suspends until the device list has left its loading state, checking again after each change
// because one change need not end the loading. If there is no list afterwards, the result is an
// empty one, so callers need no separate error path.
QCoro::Task<DeviceList> waitForDevices(Devices& devices) {
    // The notifier can be destroyed while this coroutine is suspended. The guarded pointer turns
    // null then, and the loop and the check after it stop before the dangling reference is
    // touched.
    QPointer<Notifier> alive(&devices);
    while (alive && devices.state().isLoading()) co_await nextChange(devices);
    if (!alive) co_return DeviceList{};
    const DeviceList* list = devices.state().valueOrNull();
    co_return list ? *list : DeviceList{};
}

double km(double metres) { return metres / 1000; }

}  // namespace

// The parameters are taken by value because the coroutine can outlive the caller's arguments;
// references could dangle after the first suspension. An unknown path and a known path with the
// wrong method both end in the same 404.
QCoro::Task<ControlAnswer> DesktopAutomationCommands::handle(QString method, QString path,
                                                             foundation::QueryParameters query,
                                                             foundation::JsonMap body) {
    Args args = Json::object();
    // Query values are stored as JSON texts, so "speed=50" becomes "50" and relies on numberArg to
    // be read as a number. Handlers then need not know where an argument came from.
    for (auto it = query.cbegin(); it != query.cend(); ++it) args[toStdString(it.key())] = toStdString(it.value());
    if (body.is_object()) {
        // Runs after the query loop, so the body wins over a query key of the same name:
        // "speed=40" in the query with {"speed": 60} in the body gives 60. A body that is not an
        // object adds nothing.
        for (const auto& [k, v] : body.items()) args[k] = v;
    }

    if (method == QLatin1String("GET")) {
        if (path == QLatin1String("/state")) co_return co_await state();
        if (path == QLatin1String("/routes")) co_return co_await routes();
        if (path == QLatin1String("/devices")) co_return co_await devices();
        if (path == QLatin1String("/places")) co_return co_await places();
        if (path == QLatin1String("/search")) co_return co_await search(std::move(args));
    } else if (method == QLatin1String("POST")) {
        if (path == QLatin1String("/place")) co_return co_await place(std::move(args));
        if (path == QLatin1String("/play")) co_return co_await play(std::move(args));
        if (path == QLatin1String("/pause")) co_return co_await pauseResume(true);
        if (path == QLatin1String("/resume")) co_return co_await pauseResume(false);
        if (path == QLatin1String("/stop")) co_return co_await stop();
        if (path == QLatin1String("/detour")) co_return co_await detour(std::move(args));
        if (path == QLatin1String("/reroute")) co_return co_await reroute(std::move(args));
        // Known commands that cannot be carried out answer 501 with a hint, which sets them apart
        // from the 404 for a path that does not exist.
        if (path == QLatin1String("/seek") || path == QLatin1String("/scenario")) {
            co_return failure(501, path + QStringLiteral(" is not available for iPhone playback yet; add scenarios "
                                                         "before /play in the app"));
        }
    }
    co_return failure(404, QStringLiteral("Unknown command ") + method + QLatin1Char(' ') + path);
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::state() {
    const DesktopPlaybackState s = uses_.playback.state();
    const auto sample = s.sample();
    const long long cycleMicros = s.cycleElapsed().count();
    // Zero without a timeline; the progress below uses that to avoid a division by zero and
    // reports 0.
    const long long durationMicros = s.timeline ? s.timeline->cycleDuration().count() : 0;

    Json body = Json::object();
    body["status"] = text(statusName(s.status));
    body["route"] = s.route ? text(s.route->name) : Json(nullptr);
    body["device"] = s.device ? text(s.device->name) : Json(nullptr);
    body["deviceId"] = s.device ? text(s.device->id) : Json(nullptr);
    body["progress"] =
        durationMicros > 0 ? Json(static_cast<double>(cycleMicros) / static_cast<double>(durationMicros)) : Json(0);
    // The integer division comes first and cuts to whole milliseconds: 1234567 microseconds become
    // 1234, then 1.234 seconds.
    body["elapsedSeconds"] = static_cast<double>(cycleMicros / 1000) / 1000;
    body["durationSeconds"] = s.timeline ? Json(static_cast<double>(durationMicros / 1000) / 1000) : Json(0);
    body["lat"] = sample ? Json(sample->lat) : Json(nullptr);
    body["lng"] = sample ? Json(sample->lng) : Json(nullptr);
    body["bearing"] = sample ? Json(sample->bearing) : Json(nullptr);
    // Metres per second to km/h: a sample speed of 10 is reported as 36.
    body["speedKmh"] = sample ? Json(sample->speed * 3.6) : Json(nullptr);
    body["error"] = textOrNull(s.error);
    body["place"] = textOrNull(heldPlaceName());
    co_return answer(std::move(body));
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::routes() {
    const SavedRouteList list = co_await uses_.routes.future();
    Json items = Json::array();
    for (const auto& r : list) {
        Json item = Json::object();
        item["id"] = text(r.id);
        item["name"] = text(r.name);
        item["distanceKm"] = km(r.distanceMeters);
        item["format"] = text(route_core::routeFormatLabel(r.format));
        item["stops"] = static_cast<std::int64_t>(r.stops.size());
        items.push_back(std::move(item));
    }
    Json body = Json::object();
    body["routes"] = std::move(items);
    co_return answer(std::move(body));
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::devices() {
    Devices& holder = uses_.devices;
    // The refresh comes before the list is read, so this command asks for a new scan instead of
    // answering from what is already held.
    co_await holder.refresh();
    // A refresh folded into the first scan completes before there is any list.
    const DeviceList list = co_await waitForDevices(holder);
    Json items = Json::array();
    for (const Device& d : list) {
        Json item = Json::object();
        item["id"] = text(d.id);
        item["name"] = text(d.name);
        item["platform"] = text(devicePlatformName(d.platform));
        item["os"] = text(d.osVersion);
        item["connection"] = text(d.connection);
        item["state"] = text(deviceStateName(d.state));
        item["ready"] = d.state == DeviceState::ready;
        items.push_back(std::move(item));
    }
    Json body = Json::object();
    body["devices"] = std::move(items);
    co_return answer(std::move(body));
}

// Takes an id or a name and follows the matching order of findIn. Empty when nothing matches; each
// caller words its own 404.
QCoro::Task<std::optional<route_core::SavedRoute>> DesktopAutomationCommands::findRoute(QString key) {
    const SavedRouteList list = co_await uses_.routes.future();
    co_return findIn(
        list, key, [](const route_core::SavedRoute& r) { return r.id; },
        [](const route_core::SavedRoute& r) { return r.name; });
}

// An empty key means the active device, any other key is looked up by id and then by name. Both
// can come back empty. Readiness is not checked here, so a found device may still be unable to
// play, and callers must test its state.
QCoro::Task<std::optional<Device>> DesktopAutomationCommands::device(QString key) {
    Devices& holder = uses_.devices;
    const DeviceList list = co_await waitForDevices(holder);
    // Tested after the wait, so the active device is read only once the first scan is over.
    if (key.isEmpty()) co_return uses_.activeDevice.value();
    const std::vector<Device> items(list.cbegin(), list.cend());
    co_return findIn(
        items, key, [](const Device& d) { return d.id; }, [](const Device& d) { return d.name; });
}

// Resolves route and phone first and refuses before anything is changed. Only then does it select
// the route, apply the optional settings, load the points and start playback. A setting whose key
// is missing keeps its present value.
QCoro::Task<ControlAnswer> DesktopAutomationCommands::play(Args args) {
    const QString routeText = textArg(args, "route").trimmed();
    if (routeText.isEmpty()) co_return failure(400, QStringLiteral("Give \"route\": a name or id"));
    const auto saved = co_await findRoute(routeText);
    if (!saved) co_return failure(404, QStringLiteral("No route named \"%1\"").arg(routeText));

    const auto phone = co_await device(textArg(args, "device").trimmed());
    // The panel's rule; the route here is a saved one, so only the phone can refuse.
    StartFacts facts;
    facts.device = phone ? &*phone : nullptr;
    facts.hasRoute = true;
    facts.hasSavedRoute = true;
    if (const auto refused = startRefusal(facts)) {
        // This refusal implies that there is a device, so phone can be dereferenced for its name.
        // The code further down also uses *phone and depends on startRefusal having refused a null
        // device.
        if (*refused == StartRefusal::deviceNotReady) co_return failure(409, notReady(*phone));
        co_return failure(409, QStringLiteral("No ready phone. Check the Devices page"));
    }

    // The player settings follow the selected route, so they belong to this one from here on.
    uses_.selectedRoute.setState(saved->id);
    co_await uses_.routes.future();
    DesktopPlayerSettings& settings = uses_.settings;

    if (const auto speed = numberArg(args, "speed")) {
        // Written as a negated range: 0 and 301 are refused, 300 is accepted.
        if (!(*speed > 0 && *speed <= 300)) co_return failure(400, QStringLiteral("speed: 1 to 300 km/h"));
        settings.setSpeed(route_core::SpeedProfile::custom(*speed));
    }
    if (const Json* repeat = valueOf(args, "repeat"); repeat && !repeat->is_null()) {
        const QString given = jsonTextForm(*repeat);
        std::optional<route_core::PlaybackRepeat> chosen;
        // Letter case is ignored, so "PINGPONG" works as well as "pingPong". A value that matches
        // no name is refused before the setting is touched.
        for (const auto r : route_core::kAllPlaybackRepeats) {
            if (route_core::playbackRepeatName(r).compare(given, Qt::CaseInsensitive) == 0) chosen = r;
        }
        if (!chosen) co_return failure(400, QStringLiteral("repeat: once, loop or pingPong"));
        settings.setRepeat(*chosen);
    }
    // Tests for the key and not for a value, because null means something here: detourFrom turns
    // it into an empty pointer, which is passed on to the settings. Without the key the detour
    // setting is left alone.
    if (has(args, "detour")) {
        const DetourSource source = co_await detourFrom(args["detour"]);
        if (const auto* refusal = std::get_if<Refusal>(&source)) co_return failure(refusal->status, refusal->text);
        settings.setDetour(std::get<route_core::DetourPtr>(source));
    }

    // Loaded before the phone is selected, so a load that throws leaves the device selection as it
    // was.
    route_core::GeoRoute route = co_await uses_.repository.load(*saved);
    uses_.selectedDevice.select(phone->id);
    co_await uses_.playback.play(*phone, std::move(route), *saved);

    const DesktopPlaybackState& s = uses_.playback.state();
    // play gives no result of its own here; a failed start shows up as the error status, so the
    // state has to be read after the await. The fallback text covers an error without a message.
    if (s.status == DesktopPlaybackStatus::error) {
        co_return failure(502, s.error.value_or(QStringLiteral("Playback failed")));
    }
    Json body = Json::object();
    body["playing"] = text(saved->name);
    body["routeId"] = text(saved->id);
    body["device"] = text(phone->name);
    co_return answer(std::move(body));
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::pauseResume(bool pause) {
    DesktopPlayback& player = uses_.playback;
    // Pausing needs a playing route and resuming a paused one. Any other status, such as starting
    // or finished, is a 409 and the player is not called.
    const auto required = pause ? DesktopPlaybackStatus::playing : DesktopPlaybackStatus::paused;
    if (player.state().status != required) {
        co_return failure(409, pause ? failures::nothingPlaying() : QStringLiteral("Nothing is paused"));
    }
    if (pause) {
        co_await player.pause();
    } else {
        co_await player.resume();
    }
    Json body = Json::object();
    body["status"] = pause ? "paused" : "playing";
    co_return answer(std::move(body));
}

// Ends both things a phone can be busy with, playback first and then a held place. There is no
// status check, so the command also answers "idle" when nothing was running.
QCoro::Task<ControlAnswer> DesktopAutomationCommands::stop() {
    co_await uses_.playback.stop();
    co_await uses_.placeHold.stop();
    Json body = Json::object();
    body["status"] = "idle";
    co_return answer(std::move(body));
}

// Turns one JSON value into a detour. A text names a saved route whose points are used, an object
// is parsed as detour data, and null gives an empty pointer, which is not a refusal. The caller
// decides what empty means: play passes it to the settings, while the detour command refuses it.
QCoro::Task<DesktopAutomationCommands::DetourSource> DesktopAutomationCommands::detourFrom(Json value) {
    if (value.is_null()) co_return route_core::DetourPtr{};
    if (value.is_string()) {
        const QString key = fromStdString(value.get<std::string>());
        const auto saved = co_await findRoute(key);
        if (!saved) co_return Refusal{404, QStringLiteral("No route named \"%1\" to detour on").arg(key)};
        const route_core::GeoRoute route = co_await uses_.repository.load(*saved);
        co_return route_core::makeDetour(saved->name, route.points);
    }
    if (value.is_object()) {
        try {
            // Only a format error becomes a 400 with its message; other exceptions leave this
            // function.
            co_return route_core::Detour::fromMap(value);
        } catch (const foundation::FormatException& e) {
            foundation::reportCurrent(kArea);
            co_return Refusal{400, QStringLiteral("detour: ") + e.message()};
        }
    }
    co_return Refusal{400, QStringLiteral("detour: a route name or {\"points\": [[lat, lng], ...]}")};
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::detour(Args args) {
    // "points" wins over "route" when both are given. The whole argument object is passed on then,
    // not just the points, since detourFrom parses an object. With neither key the source is null,
    // which ends in the 400 below.
    const Json source = has(args, "points") ? args : (has(args, "route") ? args["route"] : Json(nullptr));
    const DetourSource resolved = co_await detourFrom(source);
    if (const auto* refusal = std::get_if<Refusal>(&resolved)) co_return failure(refusal->status, refusal->text);
    const route_core::DetourPtr chosen = std::get<route_core::DetourPtr>(resolved);
    if (!chosen) co_return failure(400, QStringLiteral("Give \"route\" or \"points\""));

    route_core::DetourLeave leave = route_core::DetourLeave::now;
    // Missing or null means leaving the route now. Values of another type, such as a number, equal
    // none of the texts and are refused.
    if (const Json* l = valueOf(args, "leave"); l && !l->is_null()) {
        if (*l == "now") {
            leave = route_core::DetourLeave::now;
        } else if (*l == "start" || *l == "atStart") {
            leave = route_core::DetourLeave::atStart;
        } else {
            co_return failure(400, QStringLiteral("leave: now or start"));
        }
    }

    DesktopPlayback& player = uses_.playback;
    if (const auto refused = co_await player.detourNow(chosen, leave)) co_return failure(409, *refused);
    // Read after detourNow succeeded, so the positions are those of the applied detour and not of
    // the request. They are kept in metres: 2500 is reported as 2.5. Without an applied detour
    // both are 0.
    const auto& applied = uses_.playback.state().detour;
    Json body = Json::object();
    body["detour"] = text(chosen->name());
    body["leaveKm"] = applied ? Json(km(applied->leaveAtMeters)) : Json(0);
    body["rejoinKm"] = applied ? Json(km(applied->rejoinAtMeters)) : Json(0);
    co_return answer(std::move(body));
}

// Empty while no place is held. It reads the hold at the moment of the call, so call it after a
// hold has been awaited to get the new name.
std::optional<QString> DesktopAutomationCommands::heldPlaceName() {
    const auto& held = uses_.placeHold.state();
    return held ? std::optional<QString>(held->place.name) : std::nullopt;
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::places() {
    const PlaceList list = co_await uses_.places.future();
    Json items = Json::array();
    for (const route_core::Place& p : list) {
        Json item = Json::object();
        item["id"] = text(p.id);
        item["name"] = text(p.name);
        item["lat"] = p.lat;
        item["lng"] = p.lng;
        item["favorite"] = p.favorite;
        item["usedAt"] = text(p.usedAt.toIso8601());
        items.push_back(std::move(item));
    }
    Json body = Json::object();
    body["places"] = std::move(items);
    co_return answer(std::move(body));
}

QCoro::Task<ControlAnswer> DesktopAutomationCommands::search(Args args) {
    const QString query = textArg(args, "q").trimmed();
    if (query.isEmpty()) co_return failure(400, QStringLiteral("Give \"q\": what to search"));
    std::optional<route_core::GeoPoint> near;
    const auto lat = numberArg(args, "lat");
    const auto lng = numberArg(args, "lng");
    // The point is passed to the search only when both coordinates can be read. With just one of
    // them the search runs without a point instead of being refused.
    if (lat && lng) near = route_core::GeoPoint{*lat, *lng, std::nullopt, std::nullopt};

    std::vector<route_core::PlaceHit> hits;
    try {
        hits = co_await uses_.geoApi.search(query, near);
    } catch (const GeoSearchException& e) {
        // Reported as well as answered: the client gets a 503 with the message, and the error is
        // also passed on under this file's area. The report is given no exception object, so it
        // belongs inside the catch block.
        foundation::reportCurrent(kArea);
        co_return failure(503, e.message());
    }
    Json items = Json::array();
    for (const route_core::PlaceHit& hit : hits) {
        Json item = Json::object();
        item["name"] = text(hit.name);
        item["address"] = text(hit.address);
        item["lat"] = hit.point.lat;
        item["lng"] = hit.point.lng;
        items.push_back(std::move(item));
    }
    Json body = Json::object();
    body["results"] = std::move(items);
    co_return answer(std::move(body));
}

// Holds a phone at given coordinates or at a saved place. Coordinates win when both can be read,
// and a name given with them is then only a label. Without a complete pair, the name is looked up
// among the saved places.
QCoro::Task<ControlAnswer> DesktopAutomationCommands::place(Args args) {
    const auto lat = numberArg(args, "lat");
    const auto lng = numberArg(args, "lng");
    // Only a text names a place.
    const Json* nameValue = valueOf(args, "name");
    const std::optional<QString> givenName = nameValue && nameValue->is_string()
                                                 ? std::optional<QString>(fromStdString(nameValue->get<std::string>()))
                                                 : std::nullopt;

    route_core::GeoPoint point;
    std::optional<QString> name;
    if (!lat || !lng) {
        if (!givenName) co_return failure(400, QStringLiteral("Give \"lat\" and \"lng\", or the \"name\" of a place"));
        const PlaceList list = co_await uses_.places.future();
        const QString lower = givenName->toLower();
        // Compares whole names without regard to letter case; the first match in list order wins.
        // The name is then taken from the saved place, so the answer can show its stored spelling.
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const route_core::Place& p) { return p.name.toLower() == lower; });
        if (found == list.end()) co_return failure(404, QStringLiteral("No saved place named \"%1\"").arg(*givenName));
        point = found->point();
        name = found->name;
    } else {
        // The limits themselves are allowed: 90 and -180 pass, 90.1 does not. NaN would slip
        // through these comparisons, but numberArg has already dropped it.
        if (std::abs(*lat) > 90 || std::abs(*lng) > 180)
            co_return failure(400, QStringLiteral("lat -90…90, lng -180…180"));
        point = route_core::GeoPoint{*lat, *lng, std::nullopt, std::nullopt};
        name = givenName;
    }

    DesktopPlaceHold& hold = uses_.placeHold;
    const Json* deviceValue = valueOf(args, "device");
    // Bare coordinates sent during a hold move that hold and keep its phone and name, which suits
    // a client that sends positions repeatedly. A name or a device asks for a new hold instead, so
    // either one skips this branch.
    if (hold.state() && !givenName && (!deviceValue || deviceValue->is_null())) {
        const QString held = hold.state()->place.name;
        // Bearing and speed are used only for moves; each counts as 0 when missing or unreadable.
        co_await hold.moveTo(point, numberArg(args, "bearing").value_or(0), numberArg(args, "speed").value_or(0));
        Json body = Json::object();
        body["holding"] = text(held);
        body["moved"] = true;
        co_return answer(std::move(body));
    }

    const auto phone = co_await device(textArg(args, "device").trimmed());
    // Covers both no active device and a "device" text that matched nothing. The state test after
    // it is needed because device can return a phone that is not ready.
    if (!phone) co_return failure(409, QStringLiteral("No ready phone. Check Devices"));
    if (phone->state != DeviceState::ready) co_return failure(409, notReady(*phone));

    if (const auto failed = co_await hold.hold(*phone, point, name)) co_return failure(502, *failed);
    Json body = Json::object();
    // Taken from the hold and not from the request, since name is empty when only coordinates were
    // given.
    body["holding"] = textOrNull(heldPlaceName());
    body["device"] = text(phone->name);
    co_return answer(std::move(body));
}

// Checks all arguments before the reroute is called, so a bad "kind" or "mode" changes nothing.
// The point is required here and must lie in the same range as for a place.
QCoro::Task<ControlAnswer> DesktopAutomationCommands::reroute(Args args) {
    const auto lat = numberArg(args, "lat");
    const auto lng = numberArg(args, "lng");
    if (!lat || !lng) co_return failure(400, QStringLiteral("Give \"lat\" and \"lng\""));
    if (std::abs(*lat) > 90 || std::abs(*lng) > 180) co_return failure(400, QStringLiteral("lat -90…90, lng -180…180"));

    route_core::RerouteKind kind = route_core::RerouteKind::goTo;
    if (const Json* k = valueOf(args, "kind")) {
        if (*k == "goTo" || *k == "to" || *k == "here") {
            kind = route_core::RerouteKind::goTo;
        } else if (*k == "via") {
            kind = route_core::RerouteKind::via;
        } else {
            co_return failure(400, QStringLiteral("kind: goTo or via"));
        }
    }
    // Left empty when no mode is given, and passed on that way, so the choice is made by the
    // reroute itself and not here.
    std::optional<route_core::TravelMode> mode;
    if (const Json* m = valueOf(args, "mode"); m && !m->is_null()) {
        if (*m == "car") {
            mode = route_core::TravelMode::car;
        } else if (*m == "bike") {
            mode = route_core::TravelMode::bike;
        } else if (*m == "foot" || *m == "walk") {
            mode = route_core::TravelMode::foot;
        } else {
            co_return failure(400, QStringLiteral("mode: car, bike or foot"));
        }
    }

    const route_core::GeoPoint target{*lat, *lng, std::nullopt, std::nullopt};
    if (const auto failed = co_await uses_.reroute.reroute(target, kind, mode)) {
        // The failure carries its own HTTP status, so different causes can give different codes
        // without a mapping here.
        co_return failure(failed->httpStatus(), failed->message);
    }
    const DesktopPlaybackState& s = uses_.playback.state();
    Json body = Json::object();
    body["reroute"] = kind == route_core::RerouteKind::via ? "via" : "goTo";
    // Measured on the route now in the playback state, after the reroute. A length needs at least
    // two points; with fewer, or with no route, 0 is reported.
    body["routeKm"] =
        s.route && s.route->points.size() >= 2 ? Json(km(route_core::GeoPath(s.route->points).length())) : Json(0);
    // Only a "via" reroute reports where it comes back to the route, so a client must not expect
    // this key after "goTo".
    if (kind == route_core::RerouteKind::via)
        body["rejoinKm"] = s.detour ? Json(km(s.detour->rejoinAtMeters)) : Json(0);
    co_return answer(std::move(body));
}

std::unique_ptr<DesktopAutomationCommands> makeDesktopAutomationCommands(ProviderContainer& c) {
    // The values are matched to the fields of Uses by position, so this order has to follow the
    // order of its declaration. Two neighbours of compatible types could be swapped without a
    // compile error.
    return std::make_unique<DesktopAutomationCommands>(DesktopAutomationCommands::Uses{
        c.read(desktopPlaybackProvider), c.read(desktopPlayerSettingsProvider), c.read(desktopPlaceHoldProvider),
        c.read(liveRerouteProvider), c.read(routesProvider), c.read(selectedRouteProvider),
        c.read(routeRepositoryProvider), c.read(devicesProvider), c.read(selectedDeviceProvider),
        c.read(activeDeviceProvider), c.read(placesProvider), c.read(geoApiProvider)});
}

}  // namespace vepra
