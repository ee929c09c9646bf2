/*
 * Checks the routing settings from the typed value to the client built from it, and the store that
 * keeps them in routing.json. A RoutingSettings holds the chosen service and one optional value
 * for each of the three services; provider() builds a client only if the chosen service has its
 * value. toMap() and fromMap() turn settings into JSON and back, and the store writes and reads
 * that form. Reading falls back to the defaults when the file is missing or damaged, while writing
 * throws on failure and first moves a damaged file aside.
 */
#include "route_core/foundation_names.h"
#include "route_core/routing/routing_settings.h"

#include "route_core/routing/graphhopper_routing.h"
#include "route_core/routing/neshan_routing.h"
#include "route_core/routing/osrm_routing.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/geo_points.h"
#include "testing/left_temporaries.h"
#include "testing/qt_printers.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace route_core;
using namespace testing_support;

namespace {

TEST(RoutingSettingsTest, WithValueTrimsAndKeepsTheOtherServicesValues) {
    // withValue() chooses the service and sets its value in one step, and returns a new object;
    // start is used again below and must stay as it is.
    const RoutingSettings start = RoutingSettings{}.withValue(RoutingService::regional, "neshan-key");
    EXPECT_EQ(start.service, RoutingService::regional);
    EXPECT_EQ(start.value(), "neshan-key");

    const RoutingSettings blankOsrm = start.withValue(RoutingService::osrm, "   ");
    EXPECT_EQ(blankOsrm.service, RoutingService::osrm);
    // A value of spaces is stored as no value, so later code only has to test for absence.
    EXPECT_FALSE(blankOsrm.osrmUrl);
    EXPECT_FALSE(blankOsrm.value());
    // The regional key is still there, but the choice is osrm, which has no address: there is no
    // falling back to another service.
    EXPECT_EQ(blankOsrm.provider(nullptr), nullptr);
    EXPECT_EQ(blankOsrm.regionalKey, "neshan-key");

    // Trimming takes the line break too, as a pasted key may end in one.
    const RoutingSettings gh = start.withValue(RoutingService::graphhopper, "  gh-key \n");
    EXPECT_EQ(gh.graphhopperKey, "gh-key");
    EXPECT_EQ(gh.regionalKey, "neshan-key");
    EXPECT_EQ(gh.value(), "gh-key");

    // An empty text removes a stored key, so this is also how a user clears one.
    EXPECT_EQ(gh.withValue(RoutingService::graphhopper, "").graphhopperKey, std::nullopt);
}

TEST(RoutingSettingsTest, MapFormKeepsItsKeyOrderAndReadsLeniently) {
    RoutingSettings s;
    s.service = RoutingService::osrm;
    s.osrmUrl = "http://osrm.local:5000";
    s.regionalKey = "r";
    s.graphhopperKey = "g";
    // The order is fixed by toMap() and not by the order of the assignments above, where the
    // address came first.
    EXPECT_EQ(encodeJson(s.toMap()),
              R"({"service":"osrm","graphhopperKey":"g","regionalKey":"r","osrmUrl":"http://osrm.local:5000"})");
    EXPECT_EQ(RoutingSettings::fromMap(s.toMap()), s);
    // Absent values are left out, not written as null; the service is written even when it is the
    // default.
    EXPECT_EQ(encodeJson(RoutingSettings{}.toMap()), R"({"service":"regional"})");

    struct Case {
        const char* json;
        RoutingSettings expected;
    };
    RoutingSettings onlyRegional;
    onlyRegional.service = RoutingService::osrm;
    onlyRegional.regionalKey = "k";
    // Its service stays at the default, which is what an unknown or missing service name has to
    // give.
    RoutingSettings unknownService;
    unknownService.graphhopperKey = "g";
    RoutingSettings trimmed;
    trimmed.service = RoutingService::graphhopper;
    trimmed.graphhopperKey = "g";
    // A bad member is dropped by itself and the rest is still read: a number in place of text and
    // a value of spaces both count as absent, and a service that can't be read becomes the default
    // one.
    const Case cases[] = {
        {R"({"service":"osrm","regionalKey":"k"})", onlyRegional},
        {R"({"service":"google","graphhopperKey":"g"})", unknownService},
        {R"({"graphhopperKey":"g"})", unknownService},
        {R"({"service":"graphhopper","graphhopperKey":"  g  ","regionalKey":"  ","osrmUrl":5})", trimmed},
        {R"({"service":7})", RoutingSettings{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(RoutingSettings::fromMap(Json::parse(c.json)), c.expected);
    }
    // A key for another service does not help: osrm is chosen and has no address.
    EXPECT_EQ(onlyRegional.provider(nullptr), nullptr);
}

TEST(RoutingSettingsTest, ProviderServesOnlyTheChosenService) {
    // Nothing is sent to these addresses; the test only looks at how the clients were set up, so a
    // null getter will do.
    RoutingEndpoints endpoints;
    endpoints.graphhopper = QUrl("http://127.0.0.1:1/api/1/route");
    endpoints.neshan = QUrl("http://127.0.0.1:1/v4/direction");
    RoutingSettings s;
    // All three services get a value, so only the chosen service can decide which client is built.
    s.graphhopperKey = "g";
    s.regionalKey = "r";
    s.osrmUrl = "http://osrm.local";

    s.service = RoutingService::graphhopper;
    // The cast gives null for any other client class, so it checks the type before the details are
    // read.
    auto gh = std::dynamic_pointer_cast<GraphHopperRouting>(s.provider(nullptr, endpoints));
    ASSERT_TRUE(gh);
    EXPECT_EQ(gh->key(), "g");
    EXPECT_EQ(gh->endpoint(), endpoints.graphhopper);
    EXPECT_EQ(gh->timeout(), kRoutingTimeout);

    s.service = RoutingService::regional;
    auto neshan = std::dynamic_pointer_cast<NeshanRouting>(s.provider(nullptr, endpoints));
    ASSERT_TRUE(neshan);
    EXPECT_EQ(neshan->key(), "r");
    EXPECT_EQ(neshan->endpoint(), endpoints.neshan);

    s.service = RoutingService::osrm;
    // No endpoints are passed here: the OSRM address comes from the settings themselves.
    auto osrm = std::dynamic_pointer_cast<OsrmRouting>(s.provider(nullptr));
    ASSERT_TRUE(osrm);
    EXPECT_EQ(osrm->serverAddress(), "http://osrm.local");

    // Production endpoints by default.
    s.service = RoutingService::graphhopper;
    EXPECT_EQ(std::dynamic_pointer_cast<GraphHopperRouting>(s.provider(nullptr))->endpoint(),
              GraphHopperRouting::defaultEndpoint());

    // The service is the default, regional, which has no key here, so the result is null.
    RoutingSettings none;
    none.graphhopperKey = "g";
    EXPECT_EQ(none.provider(nullptr), nullptr);
}

TEST(RoutingSettingsTest, TheBuiltClientAsksTheConfiguredEndpoint) {
    FakeHttpServer server;
    server.answer(FakeReply::json(200, neshanRoute({{100, 10, {{{35.7, 51.4}, {35.71, 51.41}}}}})));
    // Declared before the provider and so destroyed after it, as the provider's getter works
    // through this manager.
    auto network = makeNetworkAccessManager();
    RoutingEndpoints endpoints;
    // Without this the client would go to the real service in place of the fake server.
    endpoints.neshan = server.url("/v4/direction");
    const auto provider =
        RoutingSettings{}.withValue(RoutingService::regional, " r-key ").provider(httpGetThrough(*network), endpoints);
    ASSERT_TRUE(provider);
    runTask(provider->route({at(35.7, 51.4), at(35.71, 51.41)}, TravelMode::car));
    ASSERT_EQ(server.requests().size(), 1u);
    // The spaces typed around the key are gone by the time it reaches the header.
    EXPECT_EQ(server.last().header("api-key"), "r-key");
}

// Each test gets a temporary folder of its own. The members build on one another, so their order
// matters: folder needs dir, file needs folder, and the store is opened on folder. The support
// folder does not exist at first, so a test that writes through the store also checks that the
// store creates it.
class RoutingSettingsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.path() + "/support";
    QString file = folder + "/routing.json";
    RoutingSettingsStore store{fixedPath(folder)};

    // Writes straight to the file, past the store, to set up contents that the store itself would
    // never write. The file is closed when f goes out of scope, before the test reads it.
    void put(const QByteArray& bytes) {
        QDir().mkpath(folder);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give empty bytes here, so tests for deletion ask
    // QFile::exists() instead.
    QByteArray content() {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
};

TEST_F(RoutingSettingsStoreTest, WritesCompactJsonOwnerOnlyAndReadsItBack) {
    // Neither the folder nor the file exists yet; that reads as the defaults and is no error.
    EXPECT_EQ(runTask(store.read()), RoutingSettings{});

    // An older, wider file is replaced by one that only its owner can read.
    put("{}");
    QFile::setPermissions(
        file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const RoutingSettings s = RoutingSettings{}.withValue(RoutingService::graphhopper, "secret-gh");
    runTask(store.write(s));
    EXPECT_EQ(content(), R"({"service":"graphhopper","graphhopperKey":"secret-gh"})");
#ifndef Q_OS_WIN
    // Every group and other bit must be off. The check is skipped on Windows, where file access
    // does not follow these bits.
    EXPECT_EQ(QFile::permissions(file) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
#endif
    EXPECT_EQ(runTask(store.read()), s);
}

TEST_F(RoutingSettingsStoreTest, SettingsWithoutAnyValueDeleteTheFile) {
    runTask(store.write(RoutingSettings{}.withValue(RoutingService::osrm, "http://x")));
    ASSERT_TRUE(QFile::exists(file));
    // A chosen service without any value is not worth a file, so writing it deletes the one there.
    RoutingSettings chosenOnly;
    chosenOnly.service = RoutingService::osrm;
    runTask(store.write(chosenOnly));
    EXPECT_FALSE(QFile::exists(file));
    // The choice of osrm went with the file, so reading gives the default service again.
    EXPECT_EQ(runTask(store.read()).service, RoutingService::regional);
    runTask(store.write(RoutingSettings{}));  // nothing to delete
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(RoutingSettingsStoreTest, UnreadableFilesReadAsTheDefault) {
    // Broken JSON, valid JSON that is no object, a byte that is not valid UTF-8 inside an
    // otherwise good object, and an empty file.
    const QByteArray bodies[] = {"{not json", "[1,2]", "\"osrm\"",
                                 QByteArray("{\"service\":\"osrm\",\"osrmUrl\":\"\xff\"}"), ""};
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        put(body);
        EXPECT_EQ(runTask(store.read()), RoutingSettings{});
    }
    put(R"({"service":"osrm","regionalKey":"k"})");
    // This file is sound, only incomplete. It is read as it stands, and the missing address shows
    // just in the null provider.
    const RoutingSettings odd = runTask(store.read());
    EXPECT_EQ(odd.service, RoutingService::osrm);
    EXPECT_EQ(odd.regionalKey, "k");
    EXPECT_EQ(odd.provider(nullptr), nullptr);

    // A folder where the file should be.
    QFile::remove(file);
    QDir().mkpath(file);
    // A folder cannot be opened as a file, and that too gives the defaults instead of an
    // exception.
    EXPECT_EQ(runTask(store.read()), RoutingSettings{});
}

TEST_F(RoutingSettingsStoreTest, ADamagedFileIsKeptBesideBeforeTheNextWrite) {
    ScopedErrorSink errors;
    const QByteArray damaged[] = {"{\"service\":\"osrm\",\"osrmUrl\":\"http://mine\",\"graphhopperKey\":\"k", "[1]",
                                  QByteArray("{\"regionalKey\":\"\xff\"}")};
    int n = 0;
    for (const QByteArray& body : damaged) {
        SCOPED_TRACE(body.toStdString());
        put(body);
        // The damaged file reads as the defaults, so the new settings hold only the typed key, and
        // writing them would lose whatever the old file still held. That is why it is kept.
        const RoutingSettings typed = runTask(store.read()).withValue(RoutingService::regional, "new-key");
        runTask(store.write(typed));
        EXPECT_EQ(content(), R"({"service":"regional","regionalKey":"new-key"})");
        // The first copy ends in .bad and later ones count from two: n = 0 gives .bad, n = 1 gives
        // .bad-2 and n = 2 gives .bad-3. No copy may replace an earlier one.
        const QString kept = file + ".bad" + (n == 0 ? QString() : QStringLiteral("-%1").arg(n + 1));
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly)) << kept.toStdString();
        // The copy has to match byte for byte, invalid UTF-8 included, so that a user can still
        // recover a key from it.
        EXPECT_EQ(keptFile.readAll(), body);
        ++n;
    }
    // One report for each damaged file, not one for the read and another for the write.
    ASSERT_EQ(errors.reports().size(), 3);
    EXPECT_TRUE(errors.reports()[0].startsWith(QStringLiteral("routing: "))) << errors.reports()[0].toStdString();
    // A report names the trouble but must not quote the file, which can hold keys and private
    // addresses.
    EXPECT_FALSE(errors.reports()[0].contains(QStringLiteral("http://mine")));

    // Settings that delete the file keep a damaged one beside as well; a readable file is replaced.
    put("{broken");
    runTask(store.write(RoutingSettings{}));
    EXPECT_FALSE(QFile::exists(file));
    // Three copies exist from the loop, so this one is the fourth.
    EXPECT_TRUE(QFile::exists(file + ".bad-4"));
    put(R"({"service":"osrm"})");
    runTask(store.write(RoutingSettings{}.withValue(RoutingService::osrm, "http://x")));
    // The replaced file had no address but was readable, so it is overwritten without a copy.
    EXPECT_FALSE(QFile::exists(file + ".bad-5"));
}

TEST_F(RoutingSettingsStoreTest, WriteFailuresPassOn) {
    // A plain file stands where the store needs a folder, so the path below it cannot be created.
    QFile blocker(dir.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RoutingSettingsStore blocked(fixedPath(dir.path() + "/blocked/sub"));
    // Unlike a read, a failed write must reach the caller, or the user would believe that the key
    // was saved.
    EXPECT_THROW(runTask(blocked.write(RoutingSettings{}.withValue(RoutingService::regional, "k"))), Exception);
}

}  // namespace

TEST_F(RoutingSettingsStoreTest, OpeningSweepsOnlyStaleTemporariesOfItsFile) {
    // Opened by a read, or by a write that comes first.
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst);
        const LeftTemporaries left(file);
        ASSERT_TRUE(left.made());
        // A new store in each round, because the sweep belongs to a store's first use.
        RoutingSettingsStore opened{fixedPath(folder)};
        if (readFirst) {
            runTask(opened.read());
        } else {
            runTask(opened.write(RoutingSettings{}.withValue(RoutingService::graphhopper, "k")));
        }
        EXPECT_TRUE(left.swept());
        // The sweep leaves this recent file alone, so it is removed by hand before the next round.
        QFile::remove(left.fresh);
    }
}
