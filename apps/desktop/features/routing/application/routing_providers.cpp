/*
 * Holds the user's routing settings for the app and keeps a routing client that matches them. The
 * settings holder starts its read on construction, and the client holder rebuilds on each change
 * it announces. Callers that need a result wait for that read first. A coroutine here may outlive
 * its holder, so it watches the holder through a QPointer and checks it after resuming, before
 * touching members again.
 */
#include "features/routing/application/routing_providers.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/detached_task.h"

#include "features/common/application/next_change.h"
#include <QPointer>

namespace vepra {

using route_core::RoutingSettings;

RoutingKey::RoutingKey(route_core::RoutingSettingsStore& store, QObject* parent)
    : StateNotifier(AsyncValue<RoutingSettings>::loading(), parent), store_(store) {
    // Nobody awaits this read. The constructor returns with the loading state, and the outcome,
    // good or bad, arrives later through setState.
    runDetached(read(), QStringLiteral("routing"));
}

QCoro::Task<void> RoutingKey::read() {
    QPointer<RoutingKey> self(this);
    AsyncValue<RoutingSettings> next;
    try {
        next = AsyncValue<RoutingSettings>::data(co_await store_.read());
    } catch (...) {
        next = AsyncValue<RoutingSettings>::failure(std::current_exception());
    }
    if (!self) co_return;
    setState(std::move(next));
}

// Waits in a loop, because a change need not mean that loading is over. A failed read is thrown
// again to each caller.
QCoro::Task<RoutingSettings> RoutingKey::future() {
    QPointer<RoutingKey> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The routing settings are gone"));
    if (state().hasError()) std::rethrow_exception(state().error());
    co_return *state().valueOrNull();
}

QCoro::Task<void> RoutingKey::save(route_core::RoutingService service, QString value) {
    QPointer<RoutingKey> self(this);
    // The lock is held until the coroutine ends, so a second save starts from the first one's
    // result. Without it both could build on the same old settings, and the later write would undo
    // the earlier one.
    auto guard = co_await saving_.lock();
    // Starting from the defaults before the read finished would drop the other services'
    // stored values with this write.
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The routing settings are gone"));
    const RoutingSettings* current = state().valueOrNull();
    // After a failed read there is no value, and the change is then laid over default settings.
    const RoutingSettings next = (current ? *current : RoutingSettings{}).withValue(service, value);
    co_await store_.write(next);
    if (!self) co_return;
    setState(AsyncValue<RoutingSettings>::data(next));
}

RoadRouting::RoadRouting(RoutingKey& key, foundation::HttpGetFunction get, QObject* parent)
    : Notifier(parent), key_(key), get_(std::move(get)) {
    QObject::connect(&key_, &Notifier::changed, this, [this] { rebuild(); });
    // The key may already hold its settings, in which case no signal would come to build the first
    // client.
    rebuild();
}

void RoadRouting::rebuild() {
    const RoutingSettings* settings = key_.state().valueOrNull();
    std::shared_ptr<route_core::RoutingProvider> next = settings ? settings->provider(get_) : nullptr;
    // With no client before or after, as when loading turns into a failure, listeners have nothing
    // to learn.
    if (!next && !value_) return;
    value_ = std::move(next);
    emit changed();
}

QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> readRouting(ProviderContainer& container) {
    auto reading = readRouting(container.read(routingKeyProvider), container.read(roadRoutingProvider));
    co_return co_await std::move(reading);
}

QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> readRouting(RoutingKey& key, RoadRouting& road) {
    QPointer<RoutingKey> alive(&key);
    try {
        co_await key.future();
    } catch (...) {
        // A failed read leaves no client; the caller says no service is set up.
        co_return std::shared_ptr<route_core::RoutingProvider>();
    }
    // The client holder refers to the key, so once the key is gone the other is not touched
    // either.
    if (!alive) co_return std::shared_ptr<route_core::RoutingProvider>();
    co_return road.value();
}

std::unique_ptr<route_core::RoutingSettingsStore> makeRoutingKeyStore(ProviderContainer& c) {
    return std::make_unique<route_core::RoutingSettingsStore>(c.read(supportFolderProvider));
}

std::unique_ptr<RoutingKey> makeRoutingKey(ProviderContainer& c) {
    return std::make_unique<RoutingKey>(c.read(routingKeyStoreProvider));
}

std::unique_ptr<RoadRouting> makeRoadRouting(ProviderContainer& c) {
    return std::make_unique<RoadRouting>(c.read(routingKeyProvider), c.read(httpGetProvider));
}

}  // namespace vepra
