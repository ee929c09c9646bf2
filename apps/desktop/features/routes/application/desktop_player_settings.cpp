/*
 * Keeps the active route's player settings and derives its planned detour from them. When the
 * active route changes, rebuild() takes settings from memory if it can and otherwise starts one
 * file read, showing defaults meanwhile. Changes go to memory and file at once, or into an overlay
 * while that read runs; load() then merges the overlay over what was stored. The planned detour
 * follows both the settings and the loaded line.
 */
#include "features/routes/application/desktop_player_settings.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/detached_task.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "foundation/storage/directory_blob_store.h"

#include "features/common/application/next_change.h"

namespace vepra {

using route_core::Detour;
using route_core::DetouredRoute;

namespace {

const QString kArea = QStringLiteral("player_settings");

// Id and settings are taken by value because the write outlives the call that started it. A failed
// write is reported and goes no further.
QCoro::Task<void> writeReported(DesktopSettingsStore& store, QString routeId, DesktopSettings settings) {
    try {
        co_await store.write(routeId, settings);
    } catch (...) {
        foundation::reportCurrent(kArea);
    }
}

}  // namespace

std::optional<DesktopSettings> DesktopSettingsMemory::get(const QString& routeId) const {
    const auto it = entries_.find(routeId);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::optional<DesktopSettings> DesktopSettingsMemory::take(const QString& routeId) {
    const auto it = entries_.find(routeId);
    if (it == entries_.end()) return std::nullopt;
    DesktopSettings settings = std::move(it->second);
    entries_.erase(it);
    return settings;
}

// An unset field keeps the base. With a stored speed of 5 and scenario A, an overlay with speed 20
// and scenario B gives speed 20 and A, B. The detour is an optional pointer, so a null pointer
// inside a set optional means the detour was removed.
DesktopSettings DesktopPlayerSettings::Overlay::over(const DesktopSettings& base) const {
    DesktopSettings out = base;
    if (speed) out.speed = *speed;
    if (repeat) out.repeat = *repeat;
    if (detour) out.detour = *detour;
    out.scenarios.insert(out.scenarios.end(), scenarios.begin(), scenarios.end());
    return out;
}

DesktopPlayerSettings::DesktopPlayerSettings(ActiveSavedRoute& active, DesktopSettingsMemory& memory,
                                             DesktopSettingsStore& store, QObject* parent)
    : StateNotifier(DesktopSettings::defaults(), parent), active_(active), memory_(memory), store_(store) {
    QObject::connect(&active_, &Notifier::changed, this, [this] { rebuild(); });
    rebuild();
}

// The order matters: memory holds the newest known settings, then come those made without a route,
// then a read already running, and only then a new read.
void DesktopPlayerSettings::rebuild() {
    const auto& saved = active_.value();
    routeId_ = saved ? std::optional<QString>(saved->id) : std::nullopt;
    if (!routeId_) {
        // Read without removing, so these settings can still be handed to the next route.
        setState(memory_.get(QString()).value_or(DesktopSettings::defaults()));
        return;
    }
    const QString id = *routeId_;
    if (auto remembered = memory_.get(id)) {
        setState(*remembered);
        return;
    }
    // Settings made while no route was active pass to the first route that becomes active
    // without settings in memory; they reach the file with its next change.
    if (auto handed = memory_.take(QString())) {
        memory_.set(id, *handed);
        setState(*handed);
        return;
    }
    // The user left this route and came back before its read finished. That read is reused, and
    // the changes made so far are shown again.
    if (auto it = pending_.find(id); it != pending_.end()) {
        setState(it->second.over(DesktopSettings::defaults()));
        return;
    }
    // Registered before the state is set and the load starts, so isLoading() is already true for
    // listeners and load() finds its entry.
    pending_.emplace(id, Overlay{});
    setState(DesktopSettings::defaults());
    runDetached(load(id), kArea);
}

QCoro::Task<void> DesktopPlayerSettings::load(QString routeId) {
    QPointer<DesktopPlayerSettings> self(this);
    std::optional<DesktopSettings> stored;
    try {
        stored = co_await store_.read(routeId);
    } catch (...) {
        foundation::reportCurrent(kArea);
    }
    // The object may have been destroyed during the read, so no member is touched before this
    // check.
    if (!self) co_return;
    Overlay overlay;
    if (auto it = pending_.find(routeId); it != pending_.end()) {
        overlay = std::move(it->second);
        // Removed before the state is set below, so listeners see loading as finished.
        pending_.erase(it);
    }
    // Settings handed over meanwhile take precedence over the stored ones.
    if (!memory_.contains(routeId)) {
        const DesktopSettings settings = overlay.over(stored.value_or(DesktopSettings::defaults()));
        memory_.set(routeId, settings);
        // Without a change the file already holds these settings, or has none and needs none.
        if (overlay.changed) store(routeId, settings);
    }
    // Another route may be active by now. The result then stays in memory until that route is
    // active again.
    if (routeId_ == routeId) setState(*memory_.get(routeId));
}

bool DesktopPlayerSettings::isLoading() const { return routeId_ && pending_.count(*routeId_) != 0; }

QCoro::Task<DesktopSettings> DesktopPlayerSettings::settled() {
    QPointer<DesktopPlayerSettings> self(this);
    while (self && isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The player settings are gone"));
    co_return state();
}

void DesktopPlayerSettings::store(const QString& routeId, const DesktopSettings& settings) {
    runDetached(writeReported(store_, routeId, settings), kArea);
}

// With a read pending, the change is recorded in the overlay and kept out of memory, because
// load() ignores the stored settings once memory has an entry. Otherwise it goes to memory, and to
// the file only when a route is active.
void DesktopPlayerSettings::change(DesktopSettings next, const std::function<void(Overlay&)>& mark) {
    if (routeId_) {
        if (auto it = pending_.find(*routeId_); it != pending_.end()) {
            // Stored settings not read yet: show the change now, store it once they arrive.
            mark(it->second);
            it->second.changed = true;
            setState(std::move(next));
            return;
        }
    }
    setState(next);
    memory_.set(routeId_.value_or(QString()), next);
    if (routeId_) store(*routeId_, next);
}

void DesktopPlayerSettings::setSpeed(route_core::SpeedProfile speed) {
    change(state().withSpeed(speed), [&](Overlay& o) { o.speed = speed; });
}

void DesktopPlayerSettings::setRepeat(route_core::PlaybackRepeat repeat) {
    change(state().withRepeat(repeat), [&](Overlay& o) { o.repeat = repeat; });
}

// A null detour still marks the field as set, so it clears a stored detour.
void DesktopPlayerSettings::setDetour(route_core::DetourPtr detour) {
    change(state().withDetour(detour), [&](Overlay& o) { o.detour = detour; });
}

void DesktopPlayerSettings::addScenario(route_core::Scenario scenario) {
    auto scenarios = state().scenarios;
    scenarios.push_back(scenario);
    // The overlay takes the whole shown list, not just the new scenario. With A and B stored,
    // adding C during the read shows C, and the merge gives A, B, C.
    change(state().withScenarios(scenarios), [&](Overlay& o) { o.scenarios = scenarios; });
}

void DesktopPlayerSettings::removeScenarioAt(long long index) {
    // Checked before anything is copied or changed, so a throw leaves no trace.
    foundation::RangeError::checkValidIndex(index, static_cast<long long>(state().scenarios.size()));
    auto scenarios = state().scenarios;
    scenarios.erase(scenarios.begin() + index);
    // While loading, the shown list holds only the scenarios added meanwhile.
    change(state().withScenarios(scenarios), [&](Overlay& o) { o.scenarios = scenarios; });
}

DesktopPlannedDetour::DesktopPlannedDetour(DesktopPlayerSettings& settings, ActiveRoute& route, QObject* parent)
    : Notifier(parent), settings_(settings), route_(route) {
    QObject::connect(&settings_, &Notifier::changed, this, [this] { recompute(); });
    QObject::connect(&route_, &Notifier::changed, this, [this] { recompute(); });
    recompute();
}

void DesktopPlannedDetour::recompute() {
    const auto& detour = settings_.state().detour;
    const auto* loaded = route_.state().valueOrNull();
    // The loaded line's shared object, compared by identity: a long route is neither copied nor
    // compared point by point at every change.
    std::shared_ptr<const route_core::GeoRoute> base;
    if (loaded && *loaded) {
        base = route_.line();
        // This copy is a new object each time, so the identity check below then counts it as a
        // change.
        if (!base) base = std::make_shared<const route_core::GeoRoute>(**loaded);
    }
    if (detour == detour_ && base == base_) return;
    // Remembered before the detour is applied, so a pair that fails is reported once and not tried
    // again at each later change.
    detour_ = detour;
    base_ = std::move(base);
    route_core::DetouredRoutePtr next;
    if (detour_ && base_) {
        try {
            next = route_core::applyDetour(*base_, detour_);
        } catch (...) {
            foundation::reportCurrent(kArea);
        }
    }
    // Without a detour, a newly loaded route gives null again, and listeners are not woken for it.
    if (next == value_) return;
    value_ = std::move(next);
    emit changed();
}

std::unique_ptr<DesktopSettingsMemory> makeDesktopSettingsMemory(ProviderContainer&) {
    return std::make_unique<DesktopSettingsMemory>();
}

std::unique_ptr<DesktopSettingsStore> makeDesktopSettingsStore(ProviderContainer& c) {
    return std::make_unique<DesktopSettingsStore>(
        std::make_shared<foundation::DirectoryBlobStore>(c.read(supportFolderProvider)));
}

// The settings keep references to these three, so they are read from the container first.
std::unique_ptr<DesktopPlayerSettings> makeDesktopPlayerSettings(ProviderContainer& c) {
    auto& active = c.read(activeSavedRouteProvider);
    auto& memory = c.read(desktopSettingsMemoryProvider);
    auto& store = c.read(desktopSettingsStoreProvider);
    return std::make_unique<DesktopPlayerSettings>(active, memory, store);
}

std::unique_ptr<DesktopPlannedDetour> makeDesktopPlannedDetour(ProviderContainer& c) {
    auto& settings = c.read(desktopPlayerSettingsProvider);
    auto& route = c.read(activeRouteProvider);
    return std::make_unique<DesktopPlannedDetour>(settings, route);
}

}  // namespace vepra
