#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "foundation/core/async_mutex.h"
#include "foundation/net/http_get.h"
#include "route_core/routing/routing_provider.h"
#include "route_core/routing/routing_settings.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vepra {

// The user's routing settings for the whole run, read once from `routing.json`.
class RoutingKey : public StateNotifier<AsyncValue<route_core::RoutingSettings>> {
public:
    explicit RoutingKey(route_core::RoutingSettingsStore& store, QObject* parent = nullptr);

    // Chooses the service with the typed key or address (trimmed; blank clears it) and stores
    // the settings; the state changes only after the write succeeded. It builds on the stored
    // settings, so it waits for the first read, and saves run one at a time.
    QCoro::Task<void> save(route_core::RoutingService service, QString value);
    // The settings once the first read finished.
    QCoro::Task<route_core::RoutingSettings> future();

private:
    QCoro::Task<void> read();

    route_core::RoutingSettingsStore& store_;
    foundation::AsyncMutex saving_;
};

// The client for the current settings: none while they are not read or the chosen service has
// no key or address. Every change of the settings gives a new client.
class RoadRouting : public Notifier {
public:
    RoadRouting(RoutingKey& key, foundation::HttpGetFunction get, QObject* parent = nullptr);
    const std::shared_ptr<route_core::RoutingProvider>& value() const { return value_; }

private:
    void rebuild();

    RoutingKey& key_;
    foundation::HttpGetFunction get_;
    std::shared_ptr<route_core::RoutingProvider> value_;
};

// Waits until the routing settings are read, then gives the client in use, or none when the
// chosen service is not set up.
QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> readRouting(RoutingKey& key, RoadRouting& road);
// The same over this container's holders.
QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> readRouting(ProviderContainer& container);

std::unique_ptr<route_core::RoutingSettingsStore> makeRoutingKeyStore(ProviderContainer& c);
std::unique_ptr<RoutingKey> makeRoutingKey(ProviderContainer& c);
std::unique_ptr<RoadRouting> makeRoadRouting(ProviderContainer& c);

// `routing.json` in the application support folder.
inline const Provider<route_core::RoutingSettingsStore> routingKeyStoreProvider{
    QStringLiteral("routingKeyStoreProvider"), makeRoutingKeyStore};
inline const Provider<RoutingKey> routingKeyProvider{QStringLiteral("routingKeyProvider"), makeRoutingKey};
inline const Provider<RoadRouting> roadRoutingProvider{QStringLiteral("roadRoutingProvider"), makeRoadRouting};

}  // namespace vepra
