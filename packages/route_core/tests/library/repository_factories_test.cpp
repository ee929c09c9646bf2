/*
 * Checks the default support folder against Qt's standard location and builds both repositories on
 * folder getters that point into a temporary directory. One save and one recorded place are then
 * enough to show where each repository puts its files.
 */
#include "foundation/storage/support_folder.h"
#include "route_core/foundation_names.h"
#include "route_core/library/route_repository.h"
#include "route_core/place/place_repository.h"

#include "testing/run_task.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace route_core;
using testing_support::runTask;

namespace {

TEST(Io, FoldersComeFromTheApplicationSupportFolderAndCanBeInjected) {
#ifdef Q_OS_WIN
    // The library is machine-bound: the local profile, not the roaming one.
    EXPECT_EQ(applicationSupportFolder()(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
#else
    EXPECT_EQ(applicationSupportFolder()(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
#endif
    QTemporaryDir tmp;
    // The fixed clock makes the entry's folder name predictable: 1'700'000'000'000'000
    // microseconds in base 36 is "gqll7vatq8".
    auto routes = routeRepositoryIn(under(fixedPath(tmp.path()), "routes"),
                                    [] { return DateTime::fromMicrosSinceEpoch(1'700'000'000'000'000); });
    GeoRoute route;
    route.points = {GeoPoint{1, 2, std::nullopt, std::nullopt}, GeoPoint{1.1, 2.1, std::nullopt, std::nullopt}};
    runTask(routes.save("bytes", "a.gpx", "A", route));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/routes/gqll7vatq8/meta.json"));

    // Places live in a single file beside the routes folder, so the path below names a file and
    // not a directory.
    auto places = placeRepositoryAt(under(fixedPath(tmp.path()), "places.json"));
    runTask(places.use(GeoPoint{1, 2, std::nullopt, std::nullopt}));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/places.json"));
}

}  // namespace
