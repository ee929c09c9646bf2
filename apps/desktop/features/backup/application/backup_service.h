#pragma once

#include "features/common/application/provider_container.h"
#include "foundation/core/date_time.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace route_core {
class PlaceRepository;
class RouteRepository;
}  // namespace route_core

namespace vepra {

class OpenBytesDialog;
class Places;
class Routes;
class SaveBytesDialog;

// What a restore did: places added, routes stored, and entries of the backup already here.
struct RestoreResult {
    int places = 0;
    int routes = 0;
    int skipped = 0;
    bool operator==(const RestoreResult&) const = default;
};

// Writes the whole library (every route with its source file, and every place) into one archive
// and restores such an archive. A restore only adds: every route goes through the library's own
// restore, which refuses unsafe identifiers and never replaces an entry. Reading and writing the
// archive run on a worker, so a library of hundreds of routes does not stop the window.
class BackupService {
public:
    struct Uses {
        Routes& routes;
        Places& places;
        route_core::RouteRepository& routeRepository;
        route_core::PlaceRepository& placeRepository;
        SaveBytesDialog& saveDialog;
        OpenBytesDialog& openDialog;
        foundation::Clock clock;
    };

    explicit BackupService(Uses uses);

    // The saved file's name, or none when the user cancelled the save dialog. A route whose
    // source file is missing fails with StateError "No file for route <id>".
    QCoro::Task<std::optional<QString>> backUp();
    // The archive of the current library and places.
    QCoro::Task<QByteArray> buildZip();
    // Asks for one file and restores it; none when the user cancelled.
    QCoro::Task<std::optional<RestoreResult>> restore();
    // Throws FormatException for bytes that are no backup this reads; nothing is stored then.
    QCoro::Task<RestoreResult> restoreBytes(QByteArray bytes);

private:
    Uses uses_;
};

std::unique_ptr<BackupService> makeBackupService(ProviderContainer& c);

// One for the whole run.
inline const Provider<BackupService> backupServiceProvider{QStringLiteral("backupServiceProvider"), makeBackupService};

}  // namespace vepra
