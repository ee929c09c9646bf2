#pragma once

#include "features/routes/domain/desktop_settings.h"
#include "foundation/core/async_mutex.h"
#include "foundation/core/json.h"
#include "foundation/storage/blob_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace vepra {

// Every route's player settings in one small file, `player_settings.json`, keyed by route id.
// The file is read once, when the store is first used, and kept in memory; each change writes
// the whole file, one change at a time, so overlapping writes cannot drop each other's entries.
class DesktopSettingsStore {
public:
    static inline const QString kKey = QStringLiteral("player_settings.json");

    explicit DesktopSettingsStore(std::shared_ptr<foundation::BlobStore> store);

    // The stored settings of the route, or none when the file has no readable entry for it.
    QCoro::Task<std::optional<DesktopSettings>> read(QString routeId);
    // Stores the route's settings. A file that could not be read is set aside first, so its
    // content is kept for the user rather than overwritten.
    QCoro::Task<void> write(QString routeId, DesktopSettings settings);
    // Deletes the route's entry; writes nothing when there is none.
    QCoro::Task<void> remove(QString routeId);

private:
    // Loads the file into memory once; call with the lock held.
    QCoro::Task<void> ensureLoaded();
    // Writes the map whole; the memory copy changes only once the bytes are on disk.
    QCoro::Task<void> save(foundation::Json map);

    std::shared_ptr<foundation::BlobStore> store_;
    foundation::AsyncMutex lock_;
    std::optional<foundation::Json> all_;
    // The file exists but could not be read or was not a JSON object.
    bool damaged_ = false;
};

}  // namespace vepra
