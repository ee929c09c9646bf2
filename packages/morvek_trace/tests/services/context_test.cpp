/*
 * Checks the context that reports carry: the breadcrumb trail and the device, app and SDK details.
 * DeviceContextService is built from replaceable sources, started with a platform name and then
 * asked for snapshots, which wait a limited time for the collection. The tests swap single sources
 * to make them incomplete, failing or endless. In each case a snapshot must still return what is
 * known.
 */
#include "morvek_trace/services/device_context_service.h"
#include "morvek_trace/services/morvek_trace_breadcrumbs.h"

#include "testing/qt_printers.h"
#include "testing/run_task.h"
#include "testing/trace_harness.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace morvek_trace;
using testing_support::runTask;

// Called without an argument, setMaxBreadcrumbs sets the limit to 20. The trail drops from the
// front, so after b1 to b21 it holds b2 to b21.
TEST(Breadcrumbs, TheTwentyFirstPushesTheFirstOut) {
    MorvekTraceBreadcrumbs trail;
    trail.setMaxBreadcrumbs();
    for (int i = 1; i <= 21; ++i) trail.addInfo(QStringLiteral("b%1").arg(i), std::nullopt);
    const Json list = trail.getBreadcrumbsJson();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front()["message"], Json("b2"));
    EXPECT_EQ(list.back()["message"], Json("b21"));
    EXPECT_EQ(list.back()["type"], Json("info"));
}

// Offsets are in seconds: 3 * 3600 + 1800 = 12600 gives +03:30. An empty name leaves the offset
// alone, and a name equal to the offset text is not repeated. The last case, -1800, has zero whole
// hours, so the minus sign must not be taken from the hour part.
TEST(DeviceContext, TimezoneText) {
    struct Case {
        std::int64_t offset;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {3 * 3600 + 1800, "", "UTC+03:30"},
        {3 * 3600 + 1800, "Iran Standard Time", "Iran Standard Time (UTC+03:30)"},
        {3 * 3600 + 1800, "UTC+03:30", "UTC+03:30"},
        {-(4 * 3600 + 45 * 60), "X", "X (UTC-04:45)"},
        {0, "UTC", "UTC (UTC+00:00)"},
        {-1800, "", "UTC-00:30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceContextService::timezoneText(c.offset, QString::fromLatin1(c.name)),
                  QString::fromLatin1(c.text))
            << c.text;
    }
}

// Sections are merged entry by entry. The caller's os_name "Mine" replaces "Windows", while locale
// is filled in from the context. The empty app_info section is left out, and nothing merged with
// nothing gives an empty object.
TEST(DeviceContext, MergeLetsTheCallersEntriesWin) {
    const Json context = {{"_sdk", {{"sdk_version", "0.3.1"}}},
                          {"device_info", {{"os_name", "Windows"}, {"locale", "fa-IR"}}},
                          {"app_info", Json::object()}};
    const Json extra = {{"k", 1}, {"device_info", {{"os_name", "Mine"}, {"extra", true}}}};
    const Json merged = DeviceContextService::mergeInto(extra, context);
    EXPECT_EQ(merged, (Json{{"k", 1},
                            {"device_info", {{"os_name", "Mine"}, {"locale", "fa-IR"}, {"extra", true}}},
                            {"_sdk", {{"sdk_version", "0.3.1"}}}}));
    EXPECT_EQ(DeviceContextService::mergeInto(std::nullopt, Json::object()), Json::object());
}

// Blank text, null values and the undetermined language tag "und" are treated as unknown and left
// out, so a report carries no empty entries.
TEST(DeviceContext, SnapshotCarriesSdkDeviceAndAppInfoWithoutEmptyEntries) {
    testing_support::ManualClock clock;
    auto sources = testing_support::fixedDeviceSources(clock.clock());
    sources.deviceInfo = []() -> QCoro::Task<std::optional<Json>> {
        co_return Json{
            {"os_name", "Windows"}, {"os_version", "  "}, {"os_build", "26100"}, {"total_memory_mb", nullptr}};
    };
    sources.localeTag = [] { return QStringLiteral("und"); };
    DeviceContextService service(sources);
    service.start(QStringLiteral("desktop_windows"));
    const Json snap = runTask(service.snapshot());
    EXPECT_EQ(snap["_sdk"], (Json{{"sdk_version", "0.3.1"},
                                  {"runtime_version", "6.4.2"},
                                  {"build_mode", "release"},
                                  {"desktop_platform", "windows"}}));
    EXPECT_EQ(snap["device_info"]["os_name"], Json("Windows"));
    EXPECT_FALSE(snap["device_info"].contains("os_version"));
    EXPECT_FALSE(snap["device_info"].contains("total_memory_mb"));
    EXPECT_FALSE(snap["device_info"].contains("locale"));
    EXPECT_TRUE(snap["device_info"].contains("timezone"));
    EXPECT_EQ(snap["app_info"], (Json{{"version", "1.0.2"}, {"build_number", "24"}}));
    EXPECT_TRUE(service.isDone());
}

// Five snapshots lead to only three collection attempts, after which the service stops trying but
// is not done. The failing device source does not cost the app details.
TEST(DeviceContext, FailedCollectionRetriesAtMostThreeTimesAndWaitsBriefly) {
    testing_support::ManualClock clock;
    auto sources = testing_support::fixedDeviceSources(clock.clock());
    int deviceCalls = 0;
    sources.deviceInfo = [&]() -> QCoro::Task<std::optional<Json>> {
        ++deviceCalls;
        throw std::runtime_error("no device info");
        // Never reached; it makes the lambda a coroutine, so the exception is thrown inside the
        // task.
        co_return std::nullopt;
    };
    sources.snapshotWait = std::chrono::milliseconds(50);
    DeviceContextService service(sources);
    service.start(QStringLiteral("desktop_windows"));
    for (int i = 0; i < 5; ++i) {
        const Json snap = runTask(service.snapshot());
        // Reports still carry what could be collected.
        EXPECT_EQ(snap["app_info"]["version"], Json("1.0.2"));
        EXPECT_FALSE(snap["device_info"].contains("os_name"));
    }
    EXPECT_EQ(deviceCalls, 3);
    EXPECT_EQ(service.attempts(), 3);
    EXPECT_FALSE(service.isDone());
}

// A source that hangs holds back the whole collection, so app_info is missing too, unlike in the
// failing case. The SDK section needs no waiting and is there.
TEST(DeviceContext, SnapshotWaitsNoLongerThanItsLimitForASlowCollection) {
    testing_support::ManualClock clock;
    auto sources = testing_support::fixedDeviceSources(clock.clock());
    sources.deviceInfo = []() -> QCoro::Task<std::optional<Json>> {
        // Never answers.
        co_await qCoro(new QObject(), &QObject::destroyed);
        // The object is never deleted, so its destroyed signal does not come and this line is not
        // reached.
        co_return std::nullopt;
    };
    sources.snapshotWait = std::chrono::milliseconds(100);
    DeviceContextService service(sources);
    service.start(QStringLiteral("desktop_windows"));
    QElapsedTimer elapsed;
    elapsed.start();
    const Json snap = runTask(service.snapshot());
    // The limit is 100 ms; the wide margin keeps a slow machine from failing the test.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_FALSE(snap.contains("app_info"));
    EXPECT_EQ(snap["_sdk"]["sdk_version"], Json("0.3.1"));
}
