/*
 * Packs the listed routes with their source bytes, plus the places, into one zip, and adds the
 * contents of such a zip back to the repositories. Backing up builds the complete zip before the
 * save dialog is asked, while a restore asks for its file first. The providers supply the lists,
 * and the repositories supply file bytes and take the writes. Because a restore writes past the
 * providers, it has to invalidate them afterwards, or they would go on serving the lists from
 * before.
 */
#include "features/backup/application/backup_service.h"

#include "features/common/application/common_providers.h"
#include "features/places/application/places.h"
#include "features/places/application/places_providers.h"
#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/route_exporter.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/application/save_bytes_dialog.h"
#include "foundation/core/on_worker.h"
#include "route_core/backup/library_backup.h"
#include "route_core/library/route_repository.h"
#include "route_core/place/place_repository.h"

#include <exception>
#include <utility>

namespace vepra {
namespace {

using foundation::onWorker;
using route_core::BackupContents;
using route_core::BackupRoute;
using route_core::LibraryBackup;

}  // namespace

BackupService::BackupService(Uses uses) : uses_(std::move(uses)) {}

QCoro::Task<std::optional<QString>> BackupService::backUp() {
    auto building = buildZip();
    QByteArray zip = co_await std::move(building);
    // The clock is read again here, after the zip is built, so the time behind the name can be
    // slightly later than the one written into the archive.
    const QString suggested = LibraryBackup::fileName(uses_.clock().toLocal());
    auto saving = uses_.saveDialog.saveBytes(std::move(zip), suggested);
    const std::optional<QString> location = co_await std::move(saving);
    if (!location) co_return std::nullopt;
    co_return savedFileName(*location, suggested);
}

QCoro::Task<QByteArray> BackupService::buildZip() {
    auto listing = uses_.routes.future();
    const std::vector<route_core::SavedRoute> routes = co_await std::move(listing);
    // A backup its own restore would refuse is refused before anything is read.
    LibraryBackup::checkWritable(routes);
    std::vector<BackupRoute> pairs;
    pairs.reserve(routes.size());
    // Files are read one after another from the local copy of the list, so `pairs` keeps the
    // list's order. A read that throws ends the whole build, and no partial archive results.
    for (const route_core::SavedRoute& route : routes) {
        auto reading = uses_.routeRepository.bytes(route);
        QByteArray bytes = co_await std::move(reading);
        pairs.push_back(BackupRoute{std::move(bytes), route});
    }
    auto placing = uses_.places.future();
    std::vector<route_core::Place> places = co_await std::move(placing);
    const foundation::DateTime now = uses_.clock();
    // The lambda owns its places, routes and bytes, so the worker shares no data with this
    // coroutine while it runs.
    auto writing = onWorker([now, places = std::move(places), pairs = std::move(pairs)] {
        return LibraryBackup::write(now, places, pairs);
    });
    co_return co_await std::move(writing);
}

QCoro::Task<std::optional<RestoreResult>> BackupService::restore() {
    auto asking = uses_.openDialog.openBytes(FileKind::backup);
    std::optional<PickedFile> file = co_await std::move(asking);
    if (!file) co_return std::nullopt;
    auto restoring = restoreBytes(std::move(file->bytes));
    RestoreResult result = co_await std::move(restoring);
    co_return result;
}

QCoro::Task<RestoreResult> BackupService::restoreBytes(QByteArray bytes) {
    auto reading = onWorker([bytes = std::move(bytes)] { return LibraryBackup::read(bytes); });
    BackupContents contents = co_await std::move(reading);
    RestoreResult result;
    // Both totals are taken now because the routes are moved out of `contents` below and could not
    // be counted afterwards.
    const auto offered = static_cast<int>(contents.routes.size());
    const auto offeredPlaces = static_cast<int>(contents.places.size());
    // Reading the archive stays outside this block: when it fails nothing has been stored, so no
    // list needs a refresh.
    try {
        // In bulk: the library writes many routes at once and syncs the disk once per batch.
        auto storing = uses_.routeRepository.restore(std::move(contents.routes));
        result.routes = co_await std::move(storing);
        result.skipped = offered - result.routes;
        // Places come after the routes, so a merge that throws leaves the restored routes in the
        // library.
        auto merging = uses_.placeRepository.merge(contents.places);
        result.places = co_await std::move(merging);
    } catch (...) {
        // What was stored before the failure stays, and the list shows it: a bulk restore that
        // fails may have written whole batches.
        if (offered > 0) uses_.routes.invalidate();
        throw;
    }
    uses_.routes.invalidate();
    uses_.places.invalidate();
    // With 10 routes and 4 places offered, of which 7 and 1 were added, `skipped` is 3 from the
    // routes and then 3 + 3 = 6.
    result.skipped += offeredPlaces - result.places;
    co_return result;
}

std::unique_ptr<BackupService> makeBackupService(ProviderContainer& c) {
    // `Uses` is filled by position, so this order must match its fields. All but the clock are
    // references, so the objects behind them must outlive the service.
    return std::make_unique<BackupService>(
        BackupService::Uses{c.read(routesProvider), c.read(placesProvider), c.read(routeRepositoryProvider),
                            c.read(placeRepositoryProvider), c.read(saveBytesDialogProvider),
                            c.read(openBytesDialogProvider), c.read(clockProvider)});
}

}  // namespace vepra
