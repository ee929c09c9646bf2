#pragma once

#include "features/common/application/derived_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/active_saved_route.h"
#include "features/routes/data/desktop_settings_store.h"
#include "features/routes/domain/desktop_settings.h"
#include "route_core/detour/detour.h"
#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vepra {

// Settings of every route visited in this run, by route id. The empty key holds the settings
// made while no saved route is active.
class DesktopSettingsMemory {
public:
    std::optional<DesktopSettings> get(const QString& routeId) const;
    bool contains(const QString& routeId) const { return entries_.count(routeId) != 0; }
    void set(const QString& routeId, DesktopSettings settings) { entries_[routeId] = std::move(settings); }
    // Removes the entry and gives it, when there was one.
    std::optional<DesktopSettings> take(const QString& routeId);
    void erase(const QString& routeId) { entries_.erase(routeId); }

private:
    std::map<QString, DesktopSettings> entries_;
};

// The player settings of the active saved route. It follows the active route; a route's stored
// settings are read once per run and kept in the memory.
class DesktopPlayerSettings : public StateNotifier<DesktopSettings> {
public:
    DesktopPlayerSettings(ActiveSavedRoute& active, DesktopSettingsMemory& memory, DesktopSettingsStore& store,
                          QObject* parent = nullptr);

    void setSpeed(route_core::SpeedProfile speed);
    void setRepeat(route_core::PlaybackRepeat repeat);
    void setDetour(route_core::DetourPtr detour);
    void addScenario(route_core::Scenario scenario);
    // Throws RangeError for a position outside the list; the state stays as it was.
    void removeScenarioAt(long long index);

    // The settings once the active route's stored settings have been read: what a run must
    // start with, rather than the defaults shown while they load.
    QCoro::Task<DesktopSettings> settled();
    // True while the active route's stored settings are still being read.
    bool isLoading() const;

private:
    // Changes made while a route's stored settings are still being read. They are laid over
    // the stored settings once those arrive, so defaults never overwrite them: a field set
    // replaces the stored one, scenarios added come after the stored ones.
    struct Overlay {
        std::optional<route_core::SpeedProfile> speed;
        std::optional<route_core::PlaybackRepeat> repeat;
        std::optional<route_core::DetourPtr> detour;
        std::vector<route_core::Scenario> scenarios;
        bool changed = false;
        DesktopSettings over(const DesktopSettings& base) const;
    };

    void rebuild();
    QCoro::Task<void> load(QString routeId);
    // Applies a change built from the shown state; `mark` records it in a pending overlay.
    void change(DesktopSettings next, const std::function<void(Overlay&)>& mark);
    void store(const QString& routeId, const DesktopSettings& settings);

    ActiveSavedRoute& active_;
    DesktopSettingsMemory& memory_;
    DesktopSettingsStore& store_;
    std::optional<QString> routeId_;
    // Routes whose stored settings are being read, with the changes made meanwhile.
    std::map<QString, Overlay> pending_;
};

// The active route with its planned detour applied; none without a planned detour or a loaded
// route. A new value only when the detour or the route really changed.
class DesktopPlannedDetour : public Notifier {
public:
    DesktopPlannedDetour(DesktopPlayerSettings& settings, ActiveRoute& route, QObject* parent = nullptr);
    const route_core::DetouredRoutePtr& value() const { return value_; }

private:
    void recompute();

    DesktopPlayerSettings& settings_;
    ActiveRoute& route_;
    route_core::DetourPtr detour_;
    std::shared_ptr<const route_core::GeoRoute> base_;
    route_core::DetouredRoutePtr value_;
};

std::unique_ptr<DesktopSettingsMemory> makeDesktopSettingsMemory(ProviderContainer& c);
std::unique_ptr<DesktopSettingsStore> makeDesktopSettingsStore(ProviderContainer& c);
std::unique_ptr<DesktopPlayerSettings> makeDesktopPlayerSettings(ProviderContainer& c);
std::unique_ptr<DesktopPlannedDetour> makeDesktopPlannedDetour(ProviderContainer& c);

inline const Provider<DesktopSettingsMemory> desktopSettingsMemoryProvider{
    QStringLiteral("desktopSettingsMemoryProvider"), makeDesktopSettingsMemory};
// `player_settings.json` in the application support folder.
inline const Provider<DesktopSettingsStore> desktopSettingsStoreProvider{
    QStringLiteral("desktopSettingsStoreProvider"), makeDesktopSettingsStore};
inline const Provider<DesktopPlayerSettings> desktopPlayerSettingsProvider{
    QStringLiteral("desktopPlayerSettingsProvider"), makeDesktopPlayerSettings};
inline const Provider<DesktopPlannedDetour> desktopPlannedDetourProvider{
    QStringLiteral("desktopPlannedDetourProvider"), makeDesktopPlannedDetour};

}  // namespace vepra
