/*
 * Carries the routing choice between three forms: the settings value, its JSON map and a ready
 * client. Text enters through withValue or fromMap, which both trim it and turn blanks into none,
 * so provider only has to ask whether a value is there. The store reads and writes the map as one
 * blob, and tidies leftovers once before its first access. Reading is forgiving and falls back to
 * defaults, while writing lets storage failures through and sets an unreadable blob aside first.
 */
#include "route_core/routing/routing_settings.h"

#include "foundation/events/app_errors.h"
#include "route_core/routing/graphhopper_routing.h"
#include "route_core/routing/neshan_routing.h"
#include "route_core/routing/osrm_routing.h"

namespace route_core {
namespace {

// Keeps the rule that a set value is non-empty and trimmed.
std::optional<QString> trimmedOrNone(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// An entry of the wrong type counts as absent, so one bad entry does not cost the others.
std::optional<QString> storedText(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return trimmedOrNone(fromStdString(it->get<std::string>()));
}

}  // namespace

QString routingServiceName(RoutingService service) {
    switch (service) {
        case RoutingService::regional: return QStringLiteral("regional");
        case RoutingService::graphhopper: return QStringLiteral("graphhopper");
        case RoutingService::osrm: return QStringLiteral("osrm");
    }
    return QStringLiteral("regional");
}

// Compares exactly, case included. A new service must also be added to kAllRoutingServices, or its
// stored name is not found.
std::optional<RoutingService> routingServiceFromName(const QString& name) {
    for (RoutingService s : kAllRoutingServices)
        if (routingServiceName(s) == name) return s;
    return std::nullopt;
}

std::optional<QString> RoutingSettings::value() const {
    switch (service) {
        case RoutingService::regional: return regionalKey;
        case RoutingService::graphhopper: return graphhopperKey;
        case RoutingService::osrm: return osrmUrl;
    }
    return std::nullopt;
}

// Works on a copy. Choosing osrm with blank text clears osrmUrl but leaves both keys as they were,
// so switching back finds them again.
RoutingSettings RoutingSettings::withValue(RoutingService chosen, const QString& text) const {
    RoutingSettings next = *this;
    next.service = chosen;
    const std::optional<QString> v = trimmedOrNone(text);
    switch (chosen) {
        case RoutingService::regional: next.regionalKey = v; break;
        case RoutingService::graphhopper: next.graphhopperKey = v; break;
        case RoutingService::osrm: next.osrmUrl = v; break;
    }
    return next;
}

// "service" is written even when no value is set; RoutingSettingsStore::write relies on this when
// it counts the entries.
Json RoutingSettings::toMap() const {
    Json map = Json::object();
    map["service"] = toStdString(routingServiceName(service));
    if (graphhopperKey) map["graphhopperKey"] = toStdString(*graphhopperKey);
    if (regionalKey) map["regionalKey"] = toStdString(*regionalKey);
    if (osrmUrl) map["osrmUrl"] = toStdString(*osrmUrl);
    return map;
}

// Does not refuse a map for odd content: a non-object gives the defaults, and an unknown service
// name gives regional while the stored values are still read.
RoutingSettings RoutingSettings::fromMap(const Json& map) {
    RoutingSettings s;
    if (!map.is_object()) return s;
    if (const auto it = map.find("service"); it != map.end() && it->is_string()) {
        s.service = routingServiceFromName(fromStdString(it->get<std::string>())).value_or(RoutingService::regional);
    }
    s.graphhopperKey = storedText(map, "graphhopperKey");
    s.regionalKey = storedText(map, "regionalKey");
    s.osrmUrl = storedText(map, "osrmUrl");
    return s;
}

// OSRM takes no endpoint from the argument, because its stored value is the server address itself.
std::shared_ptr<RoutingProvider> RoutingSettings::provider(HttpGetFunction get,
                                                           const RoutingEndpoints& endpoints) const {
    const std::optional<QString> v = value();
    if (!v) return nullptr;
    switch (service) {
        case RoutingService::graphhopper:
            return std::make_shared<GraphHopperRouting>(*v, std::move(get), endpoints.graphhopper, endpoints.timeout);
        case RoutingService::regional:
            return std::make_shared<NeshanRouting>(*v, std::move(get), endpoints.neshan, endpoints.timeout);
        case RoutingService::osrm: return std::make_shared<OsrmRouting>(*v, std::move(get), endpoints.timeout);
    }
    return nullptr;
}

namespace {
// Valid JSON of another shape, such as "[]", also counts as unreadable, just as read() treats it.
bool readsAsObject(const QByteArray& bytes) {
    try {
        return decodeJson(bytes).is_object();
    } catch (const FormatException&) {
        return false;
    }
}
}  // namespace

RoutingSettingsStore::RoutingSettingsStore(PathGetter folder)
    : store_(std::make_shared<DirectoryBlobStore>(std::move(folder), DirectoryBlobStore::Options{true})) {}

RoutingSettingsStore::RoutingSettingsStore(std::shared_ptr<BlobStore> store) : store_(std::move(store)) {}

QCoro::Task<void> RoutingSettingsStore::open(std::shared_ptr<BlobStore> store) {
    if (opened_) co_return;
    // Set before the first suspension, so a second call made while the sweep is running does not
    // start another.
    opened_ = true;
    auto sweeping = store->sweepTemporaries(QString::fromLatin1(kKey));
    co_await std::move(sweeping);
}

QCoro::Task<RoutingSettings> RoutingSettingsStore::read() {
    // The local pointer keeps the blob store alive while the task is suspended; after the first
    // wait nothing of this object is used.
    std::shared_ptr<BlobStore> store = store_;
    try {
        auto opening = open(store);
        co_await std::move(opening);
        const std::optional<QByteArray> bytes = co_await store->read(QString::fromLatin1(kKey));
        if (!bytes) co_return RoutingSettings{};
        const Json json = decodeJson(*bytes);
        if (!json.is_object()) co_return RoutingSettings{};
        co_return RoutingSettings::fromMap(json);
    } catch (const std::exception&) {
        // Unreadable settings fall back to the default; the message could quote a key, so it is not logged.
        co_return RoutingSettings{};
    }
}

QCoro::Task<void> RoutingSettingsStore::write(RoutingSettings settings) {
    std::shared_ptr<BlobStore> store = store_;
    const Json map = settings.toMap();
    auto opening = open(store);
    co_await std::move(opening);
    // A file that does not read holds keys the user may still want: it is kept beside, never
    // replaced by settings that only know what was just typed.
    const std::optional<QByteArray> current = co_await store->read(QString::fromLatin1(kKey));
    // Must come before both the write and the remove below, since either would destroy the old
    // content. A missing file has nothing to keep.
    if (current && !readsAsObject(*current)) {
        const std::optional<QString> keptAs =
            co_await store->setAside(QString::fromLatin1(kKey), QStringLiteral(".bad"));
        if (keptAs) {
            // The report names the kept copy and quotes nothing from it, as it may hold keys.
            AppErrors::report(FormatException(QStringLiteral("Unreadable routing settings kept as ") + *keptAs),
                              std::nullopt, QStringLiteral("routing"));
        }
    }
    // "service" is always one entry, so more than one means that some value is set. With a service
    // chosen but no value the size is 1: the file goes, and the next read gives regional again.
    if (map.size() > 1) {
        co_await store->write(QString::fromLatin1(kKey), encodeJson(map));
    } else {
        co_await store->remove(QString::fromLatin1(kKey));
    }
}

}  // namespace route_core
