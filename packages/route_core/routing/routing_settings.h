#pragma once

#include "foundation/core/json.h"
#include "foundation/net/http_get.h"
#include "foundation/storage/blob_store.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/foundation_names.h"
#include "route_core/routing/graphhopper_routing.h"
#include "route_core/routing/neshan_routing.h"
#include "route_core/routing/routing_provider.h"

#include <QString>
#include <QUrl>

#include <array>
#include <memory>
#include <optional>

namespace route_core {

// regional is the Neshan directions service.
enum class RoutingService { regional, graphhopper, osrm };

inline constexpr std::array<RoutingService, 3> kAllRoutingServices = {
    RoutingService::regional, RoutingService::graphhopper, RoutingService::osrm};

// The value name, which is also the stored form: "regional", "graphhopper", "osrm".
QString routingServiceName(RoutingService service);
std::optional<RoutingService> routingServiceFromName(const QString& name);

// Where the clients send their requests; production addresses unless a test or deployment says otherwise.
struct RoutingEndpoints {
    QUrl graphhopper = GraphHopperRouting::defaultEndpoint();
    QUrl neshan = NeshanRouting::defaultEndpoint();
    std::chrono::milliseconds timeout = kRoutingTimeout;
};

// The chosen routing service and what each service needs. Keys are secrets: this value has no
// text form, and nothing here logs it.
struct RoutingSettings {
    RoutingService service = RoutingService::regional;
    // Each set value is non-empty and trimmed.
    std::optional<QString> graphhopperKey;
    std::optional<QString> regionalKey;
    std::optional<QString> osrmUrl;

    bool operator==(const RoutingSettings&) const = default;

    // The chosen service's value.
    std::optional<QString> value() const;
    // Chooses the service and sets its value to the trimmed text (none when blank); the other
    // services' values stay.
    RoutingSettings withValue(RoutingService chosen, const QString& text) const;

    // {"service", then "graphhopperKey", "regionalKey", "osrmUrl" when set}.
    Json toMap() const;
    static RoutingSettings fromMap(const Json& map);

    // The client for the chosen service, or none when that service has no value.
    std::shared_ptr<RoutingProvider> provider(HttpGetFunction get, const RoutingEndpoints& endpoints = {}) const;
};

// Keeps the settings in "routing.json". The file holds keys, so it is written readable by its
// owner only.
class RoutingSettingsStore {
public:
    static constexpr const char* kKey = "routing.json";

    // Over an owner-only DirectoryBlobStore rooted at the folder.
    explicit RoutingSettingsStore(PathGetter folder);
    explicit RoutingSettingsStore(std::shared_ptr<BlobStore> store);

    // The stored settings; the default for a missing or unreadable file.
    QCoro::Task<RoutingSettings> read();
    // Writes the settings, or deletes the file when no value is set. File failures pass on.
    QCoro::Task<void> write(RoutingSettings settings);

private:
    // Before the first read or write: tidies what cut-off writes of earlier runs left.
    QCoro::Task<void> open(std::shared_ptr<BlobStore> store);

    std::shared_ptr<BlobStore> store_;
    bool opened_ = false;
};

}  // namespace route_core
