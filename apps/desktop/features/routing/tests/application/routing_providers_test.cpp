/*
 * Drives RoutingKey and the client built from its settings through a ProviderContainer, with a
 * temporary folder as the data folder, so saves reach a real routing.json. Most tests save a
 * service with its value, then compare the client's type, the file and the notifier's state. Two
 * tests replace the container with one whose blob store holds back or suspends its work, to make a
 * save overlap the first load or another save.
 */
#include "features/common/application/common_providers.h"
#include "features/routing/application/routing_providers.h"
#include "foundation/core/json.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/routing/graphhopper_routing.h"
#include "route_core/routing/neshan_routing.h"
#include "route_core/routing/osrm_routing.h"
#include "testing/fake_http_server.h"
#include "testing/gated_blob_store.h"
#include "testing/run_task.h"
#include "testing/suspending_blob_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using route_core::RoutingService;
using testing_support::runTask;
using testing_support::waitUntil;

class RoutingChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        makeContainer();
    }
    // The override has to be in place before the first read, which is what builds the providers.
    void makeContainer() {
        container = std::make_unique<ProviderContainer>();
        container->override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support.path()));
        });
    }
    QString file() const { return support.path() + QStringLiteral("/routing.json"); }
    // A file that is missing or cannot be opened gives empty bytes, the same as an empty file.
    QByteArray fileBytes() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The QFile closes on return, so the bytes are on disk before a store reads them. A failed
    // ASSERT here leaves only this helper, not the test.
    void writeFile(const QByteArray& bytes) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Read from the container on each call, because some tests replace it and references into the
    // old one would dangle.
    RoutingKey& key() { return container->read(routingKeyProvider); }
    RoadRouting& road() { return container->read(roadRoutingProvider); }

    // Declared before the container, so it is destroyed after it: the folder still exists while
    // the providers shut down.
    QTemporaryDir support;
    std::unique_ptr<ProviderContainer> container;
};

// The default settings choose the regional service but hold no key, and a service without a value
// gets a null client, not an error.
TEST_F(RoutingChoiceTest, WithoutAFileTheRegionalServiceHasNoClient) {
    EXPECT_EQ(runTask(key().future()), route_core::RoutingSettings{});
    EXPECT_EQ(road().value(), nullptr);
    EXPECT_EQ(runTask(readRouting(*container)), nullptr);
}

TEST_F(RoutingChoiceTest, TheClientFollowsTheServiceAndItsValue) {
    runTask(key().future());
    // Attached after the load has ended, so the count below covers the save alone.
    QSignalSpy spy(&road(), &Notifier::changed);

    // The spaces around the address are trimmed before it is stored, as the check on
    // serverAddress() shows.
    runTask(key().save(RoutingService::osrm, QStringLiteral("  http://127.0.0.1:5000  ")));
    auto* osrm = dynamic_cast<route_core::OsrmRouting*>(road().value().get());
    ASSERT_NE(osrm, nullptr);
    EXPECT_EQ(osrm->serverAddress(), QStringLiteral("http://127.0.0.1:5000"));
    EXPECT_EQ(spy.count(), 1);

    runTask(key().save(RoutingService::graphhopper, QStringLiteral("gh-key")));
    EXPECT_NE(dynamic_cast<route_core::GraphHopperRouting*>(road().value().get()), nullptr);
    runTask(key().save(RoutingService::regional, QStringLiteral("nk")));
    EXPECT_NE(dynamic_cast<route_core::NeshanRouting*>(road().value().get()), nullptr);
    // Back to OSRM: its stored address still holds, and the client is a new one.
    const auto before = road().value();
    runTask(key().save(RoutingService::osrm, QStringLiteral("http://127.0.0.1:5000")));
    EXPECT_NE(dynamic_cast<route_core::OsrmRouting*>(road().value().get()), nullptr);
    // before still holds the old client, so a new one cannot be given the same address and
    // comparing the pointers is meaningful.
    EXPECT_NE(road().value(), before);
    EXPECT_EQ(runTask(readRouting(*container)), road().value());

    // Clearing every value removes the client and the file.
    runTask(key().save(RoutingService::osrm, QStringLiteral(" ")));
    // A blank value counts as cleared. OSRM stays the chosen service but has no address, so there
    // is no client, while the GraphHopper and regional keys keep the file in place.
    EXPECT_EQ(road().value(), nullptr);
    EXPECT_TRUE(QFile::exists(file()));
    runTask(key().save(RoutingService::graphhopper, QString()));
    runTask(key().save(RoutingService::regional, QString()));
    // The file goes only with the last stored value; after the save before this one, no service
    // has any left.
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(runTask(readRouting(*container)), nullptr);
}

TEST_F(RoutingChoiceTest, TheOsrmClientAsksTheServerTheUserGave) {
    testing_support::FakeHttpServer server;
    // GeoJSON puts longitude first, so [4.89,52.37] is the place asked for below as
    // GeoPoint{52.37, 4.89}.
    server.answer(testing_support::FakeReply::json(
        200, R"({"code":"Ok","routes":[{"distance":1200.5,"duration":300,"geometry":{"type":"LineString",)"
             R"("coordinates":[[4.89,52.37],[4.90,52.38]]}}]})"));
    // This address ends in a slash; joining it carelessly would give "//route/v1/" and fail the
    // path check below.
    runTask(key().save(RoutingService::osrm, server.url(QStringLiteral("/")).toString()));
    auto provider = runTask(readRouting(*container));
    ASSERT_NE(provider, nullptr);
    const auto result =
        runTask(provider->route({route_core::GeoPoint{52.37, 4.89, {}, {}}, route_core::GeoPoint{52.38, 4.90, {}, {}}},
                                route_core::TravelMode::car));
    EXPECT_EQ(result.points.size(), 2u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.last().path.startsWith(QStringLiteral("/route/v1/")));
}

// A save made before the stored settings are read must wait for them and merge into them; written
// at once, it would drop both keys in the file.
TEST_F(RoutingChoiceTest, ASaveRightAfterStartUpKeepsTheOtherServicesValues) {
    writeFile(R"({"service":"graphhopper","graphhopperKey":"gh-key","regionalKey":"nk"})");
    container = std::make_unique<ProviderContainer>();
    auto disk = std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(support.path()));
    auto gate = std::make_shared<testing_support::GatedBlobStore>(disk);
    // Closed before anything reads the key, so the first load is sure to be held.
    gate->close(QString());
    container->override(routingKeyStoreProvider, [gate](ProviderContainer&) {
        return std::make_unique<route_core::RoutingSettingsStore>(gate);
    });

    bool saved = false;
    // The lambda object dies at the end of this statement while its coroutine is still suspended,
    // so what it needs comes in as parameters; captures would dangle.
    auto saving = [](RoutingKey& key, bool& done) -> QCoro::Task<void> {
        co_await key.save(RoutingService::osrm, QStringLiteral("http://127.0.0.1:5000"));
        done = true;
    }(key(), saved);
    bool asked = false;
    std::shared_ptr<route_core::RoutingProvider> answer;
    auto asking = [](ProviderContainer& c, bool& done,
                     std::shared_ptr<route_core::RoutingProvider>& out) -> QCoro::Task<void> {
        out = co_await readRouting(c);
        done = true;
    }(*container, asked, answer);
    // One waiting read serves both callers: the save and readRouting() share the same load.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    EXPECT_TRUE(key().state().isLoading());
    EXPECT_FALSE(saved);
    EXPECT_FALSE(asked);  // no answer before the stored settings are read

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return saved && asked; }));
    const auto map = foundation::decodeJson(fileBytes());
    // The save changed the service and added osrmUrl; both keys come from the file written at the
    // start.
    EXPECT_EQ(
        map,
        foundation::Json::parse(
            R"({"service":"osrm","graphhopperKey":"gh-key","regionalKey":"nk","osrmUrl":"http://127.0.0.1:5000"})"));
    EXPECT_NE(dynamic_cast<route_core::OsrmRouting*>(road().value().get()), nullptr);
}

TEST_F(RoutingChoiceTest, OverlappingSavesKeepEachOthersValues) {
    container = std::make_unique<ProviderContainer>();
    auto disk = std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(support.path()));
    container->override(routingKeyStoreProvider, [disk](ProviderContainer&) {
        return std::make_unique<route_core::RoutingSettingsStore>(
            std::make_shared<testing_support::SuspendingBlobStore>(disk));
    });
    // Loaded first, so that only the two saves overlap.
    runTask(key().future());
    int done = 0;
    // The service and value are taken by copy into the coroutine's frame, as the caller's
    // temporaries are gone when it resumes.
    auto save = [](RoutingKey& key, RoutingService service, QString value, int& count) -> QCoro::Task<void> {
        co_await key.save(service, value);
        ++count;
    };
    auto first = save(key(), RoutingService::osrm, QStringLiteral("http://127.0.0.1:5000"), done);
    auto second = save(key(), RoutingService::graphhopper, QStringLiteral("gh-key"), done);
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    // The save started last decides the service, yet the address from the first one stays. A
    // second save built on settings read before the first had ended would lose it.
    EXPECT_EQ(foundation::decodeJson(fileBytes()),
              foundation::Json::parse(
                  R"({"service":"graphhopper","graphhopperKey":"gh-key","osrmUrl":"http://127.0.0.1:5000"})"));
    EXPECT_EQ(key().state().valueOrNull()->osrmUrl, QStringLiteral("http://127.0.0.1:5000"));
}

TEST_F(RoutingChoiceTest, AFailedWriteLeavesTheStateAsItWas) {
    runTask(key().save(RoutingService::graphhopper, QStringLiteral("gh-key")));
    // A copy, so it keeps the old state whatever the failed save does.
    const auto before = key().state();
    QFile::remove(file());
    QDir(support.path()).mkdir(QStringLiteral("routing.json"));  // a folder: the write fails
    EXPECT_ANY_THROW(runTask(key().save(RoutingService::graphhopper, QStringLiteral("other"))));
    // Still "gh-key" and not "other": the state may change only once the write has succeeded.
    EXPECT_EQ(key().state(), before);
}

}  // namespace
}  // namespace vepra
