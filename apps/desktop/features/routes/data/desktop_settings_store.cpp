/*
 * Keeps the player settings of all routes as one JSON object in memory, backed by one blob. Every
 * public method takes the lock and loads the object on first use. Changes edit a copy and pass it
 * to save, which must run with the lock held and after loading, because it relies on the damaged
 * flag that loading sets.
 */
#include "features/routes/data/desktop_settings_store.h"

#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPlayerSettings, "vepra.player_settings")

namespace vepra {

using foundation::Json;

namespace {
const QString kArea = QStringLiteral("player_settings");
const QString kAsideSuffix = QStringLiteral(".unreadable");
}  // namespace

DesktopSettingsStore::DesktopSettingsStore(std::shared_ptr<foundation::BlobStore> store) : store_(std::move(store)) {}

QCoro::Task<void> DesktopSettingsStore::ensureLoaded() {
    if (all_) co_return;
    Json map = Json::object();
    bool damaged = false;
    try {
        // Opening tidies what cut-off writes of earlier runs left.
        auto sweeping = store_->sweepTemporaries(kKey);
        co_await std::move(sweeping);
        const auto bytes = co_await store_->read(kKey);
        if (bytes) {
            Json decoded = foundation::decodeJson(*bytes);
            if (decoded.is_object()) {
                map = std::move(decoded);
            } else {
                damaged = true;
            }
        }
    } catch (...) {
        // Unreadable or not JSON: every route shows its defaults, and the file is kept aside
        // before anything replaces it.
        qCWarning(lcPlayerSettings).noquote()
            << "player_settings.json unreadable:" << foundation::describeException(std::current_exception());
        damaged = true;
    }
    // Tested again after the awaits, so a map that is already in place is not replaced.
    if (all_) co_return;
    // A missing file gives an empty object and no damage; a file holding [1, 2] gives an empty
    // object too, but is marked damaged.
    all_ = std::move(map);
    damaged_ = damaged;
}

QCoro::Task<std::optional<DesktopSettings>> DesktopSettingsStore::read(QString routeId) {
    {
        auto guard = co_await lock_.lock();
        co_await ensureLoaded();
    }
    const auto it = all_->find(foundation::toStdString(routeId));
    if (it == all_->end() || !it->is_object()) co_return std::nullopt;
    try {
        co_return desktopSettingsFromMap(*it);
    } catch (...) {
        // An entry that does not decode counts as absent, so one bad entry does not affect the
        // other routes.
        co_return std::nullopt;
    }
}

QCoro::Task<void> DesktopSettingsStore::save(Json map) {
    if (damaged_) {
        const auto aside = co_await store_->setAside(kKey, kAsideSuffix);
        // Cleared only after the file is set aside: if that throws, the flag stays and nothing is
        // overwritten, so the next save tries again.
        damaged_ = false;
        const QString where = aside ? *aside : kKey;
        foundation::AppErrors::report(
            foundation::FormatException(
                QStringLiteral("player_settings.json could not be read and was kept as %1").arg(where)),
            std::nullopt, kArea);
    }
    co_await store_->write(kKey, foundation::encodeJson(map));
    all_ = std::move(map);
}

QCoro::Task<void> DesktopSettingsStore::write(QString routeId, DesktopSettings settings) {
    auto guard = co_await lock_.lock();
    co_await ensureLoaded();
    Json next = *all_;
    next[foundation::toStdString(routeId)] = desktopSettingsToMap(settings);
    co_await save(std::move(next));
}

QCoro::Task<void> DesktopSettingsStore::remove(QString routeId) {
    auto guard = co_await lock_.lock();
    co_await ensureLoaded();
    const std::string key = foundation::toStdString(routeId);
    // A damaged file loads as an empty map, so removal also ends here and leaves that file where
    // it is.
    if (!all_->contains(key)) co_return;
    Json next = *all_;
    next.erase(key);
    co_await save(std::move(next));
}

}  // namespace vepra
