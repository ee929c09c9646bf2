/*
 * Gives the routes tests a provider container over throwaway folders, with the clock, the save
 * dialog and the library's store replaced by ones a test can steer. SetUp registers the overrides
 * before a test reads a provider, and the accessors then fetch the objects from that one
 * container. The library can be seen two ways: through the container's own state, or through a
 * second repository opened on the same folder.
 */
#pragma once

#include "features/common/application/common_providers.h"
#include "features/common/application/provider_container.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/route_exporter.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/application/save_bytes_dialog.h"
#include "foundation/storage/directory_blob_store.h"
#include "foundation/storage/support_folder.h"
#include "testing/gated_blob_store.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vepra::routes_test {

// A file that cannot be opened gives the same empty result as a file of no bytes.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Must return void, as ASSERT_TRUE leaves by a plain return. A failed open ends this helper alone:
// the failure is recorded and the calling test runs on.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray corpusFile(const QString& relative) {
    return readFile(QStringLiteral(VEPRA_CORPUS_DIR "/") + relative);
}

// A GPX track through the given [lat, lng] pairs.
inline QByteArray gpxTrack(const QString& name, const std::vector<std::pair<double, double>>& points) {
    QByteArray out =
        "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
        "<trk><name>" +
        name.toUtf8() + "</name><trkseg>";
    for (const auto& [lat, lng] : points) {
        // Six decimals, so 4.891 becomes 4.891000; the last digit of a latitude is about 11 cm.
        out +=
            "<trkpt lat=\"" + QByteArray::number(lat, 'f', 6) + "\" lon=\"" + QByteArray::number(lng, 'f', 6) + "\"/>";
    }
    return out + "</trkseg></trk></gpx>";
}

inline QByteArray shortGpx(const QString& name) {
    return gpxTrack(name, {{52.37, 4.89}, {52.371, 4.891}, {52.372, 4.893}});
}

// The save dialog as the user drives it: either cancels or picks a path in a folder and the
// bytes are written there.
class FakeSaveBytesDialog : public SaveBytesDialog {
public:
    // The suggested name is recorded before the cancel check, so a test can read it either way; a
    // cancel then gives nullopt and writes nothing.
    QCoro::Task<std::optional<QString>> saveBytes(QByteArray bytes, QString suggestedName) override {
        suggested.append(suggestedName);
        if (cancel) co_return std::nullopt;
        const QString path = folder + QLatin1Char('/') + suggestedName;
        // QSaveFile fills a temporary file and moves it to the path in commit, so a failed save
        // leaves no half-written file there.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot open");
        file.write(bytes);
        if (!file.commit()) throw std::runtime_error("cannot commit");
        co_return path;
    }
    QString folder;
    bool cancel = false;
    QStringList suggested;
};

// One run's container over a temporary support folder, a stepping clock and fake dialogs. The
// library's store can be gated to hold its reads.
class RoutesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        ASSERT_TRUE(exports.isValid());
        dialog.folder = exports.path();
        container = std::make_unique<ProviderContainer>();
        container->override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support.path()));
        });
        container->override(routeRepositoryProvider, [this](ProviderContainer&) {
            // Set when the container builds the repository, so gate is null until then.
            gate = std::make_shared<testing_support::GatedBlobStore>(
                std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(routesPath())));
            return std::make_unique<route_core::RouteRepository>(gate, [this] {
                // Steps before it answers: the first call gives 10:00:01, the second 10:00:02, so
                // no two calls share a time.
                tick += 1;
                return foundation::DateTime::utc(2026, 3, 1, 10, 0, 0).add(foundation::secondsToMicros(tick));
            });
        });
        container->overrideWithValue<SaveBytesDialog>(saveBytesDialogProvider, dialog);
    }

    QString routesPath() const { return support.path() + QStringLiteral("/routes"); }
    QString settingsPath() const { return support.path() + QStringLiteral("/player_settings.json"); }

    Routes& routes() { return container->read(routesProvider); }
    SelectedRoute& selected() { return container->read(selectedRouteProvider); }
    ActiveSavedRoute& activeSaved() { return container->read(activeSavedRouteProvider); }
    ActiveRoute& activeRoute() { return container->read(activeRouteProvider); }
    DesktopPlayerSettings& settings() { return container->read(desktopPlayerSettingsProvider); }
    DesktopSettingsMemory& memory() { return container->read(desktopSettingsMemoryProvider); }

    SavedRouteList listed() { return testing_support::runTask(routes().future()); }
    QStringList listedIds() {
        QStringList ids;
        for (const auto& r : listed()) ids << r.id;
        return ids;
    }
    // What a fresh read of the disk gives, newest first.
    QStringList diskIds() {
        // A second repository over the same folder passes by the gate and the container's state.
        // The comparison below swaps its arguments to put the later importedAt first; equal times
        // keep their order from the list.
        auto fresh = route_core::routeRepositoryIn(foundation::fixedPath(routesPath()));
        auto list = testing_support::runTask(fresh.list());
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return b.importedAt.isBefore(a.importedAt); });
        QStringList ids;
        for (const auto& r : list) ids << r.id;
        return ids;
    }
    route_core::SavedRoute import(const QString& name) {
        return testing_support::runTask(routes().importBytes(name + QStringLiteral(".gpx"), shortGpx(name)));
    }

    // Members are destroyed in reverse order of declaration, so the container goes first, while
    // the folders, dialog, gate and tick that its overrides use still exist.
    QTemporaryDir support;
    QTemporaryDir exports;
    FakeSaveBytesDialog dialog;
    std::shared_ptr<testing_support::GatedBlobStore> gate;
    int tick = 0;
    std::unique_ptr<ProviderContainer> container;
};

}  // namespace vepra::routes_test
