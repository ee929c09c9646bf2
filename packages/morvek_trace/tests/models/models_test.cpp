/*
 * Pins the text and JSON forms of the reporter's config, error report and breadcrumb, together
 * with the format of generated ids. The expected strings are exact, so a change in key order, time
 * precision or omitted fields shows up here.
 */
#include "morvek_trace/models/breadcrumb.h"
#include "morvek_trace/models/morvek_trace_config.h"
#include "morvek_trace/models/morvek_trace_error.h"

#include "testing/qt_printers.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace morvek_trace;
using foundation::DateTime;

namespace {
// Collects keys in the object's own iteration order, which is what the order checks below compare.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}
}  // namespace

TEST(MorvekTraceConfig, TextFormShowsOnlyTheKeyPrefix) {
    MorvekTraceConfig config;
    config.apiKey = QStringLiteral("mvk_live0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(config.toString(),
              QStringLiteral(
                  "MorvekTraceConfig(apiKey: mvk_live01..., environment: production, enabled: true, sampleRate: 1.0)"));
    // The first ten characters, "mvk_live01", may be shown; mid(10) is the rest of the key and
    // must not appear anywhere in the text.
    EXPECT_FALSE(config.toString().contains(config.apiKey.mid(10)));
    EXPECT_EQ(config.httpTimeoutSeconds, 30);
    EXPECT_EQ(config.maxBreadcrumbs, 20);
}

TEST(MorvekTraceError, EventIdsAreVersionFourUuids) {
    // The fixed 4 is the UUID's version, and the 8, 9, a or b opening the fourth group is its
    // variant.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newEventId();
        EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 200 means that no id was repeated.
    EXPECT_EQ(seen.size(), 200);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(randomHex32(false)).hasMatch());
}

TEST(MorvekTraceError, JsonKeysInOrderWithBreadcrumbsMovedOut) {
    MorvekTraceError report;
    report.message = QStringLiteral("boom");
    report.stackTrace = QStringLiteral("#0");
    report.platform = QStringLiteral("desktop_windows");
    report.releaseVersion = QStringLiteral("vepra-windows@1.0.2+24");
    // The last argument is in microseconds: 589000 prints as .589, while the 589123 used below
    // needs all six digits.
    report.timestamp = DateTime::local(2026, 3, 14, 9, 26, 53, 589000);
    report.tags = Json{{"where", "routes"}};
    // The breadcrumbs must move from here to the top level even as an empty list, while the null
    // user_id stays in extra.
    report.extra = Json{{"user_id", nullptr}, {"breadcrumbs", Json::array()}, {"k", 1}};
    const Json json = report.toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"message", "stack_trace", "platform", "environment", "timestamp",
                                                      "event_id", "release_version", "tags", "breadcrumbs", "extra"}));
    EXPECT_EQ(json["timestamp"], Json("2026-03-14T09:26:53.589"));
    EXPECT_EQ(json["extra"], (Json{{"user_id", nullptr}, {"k", 1}}));
    EXPECT_EQ(report.toString(),
              QStringLiteral("MorvekTraceError(message: boom, platform: desktop_windows, environment: production)"));

    MorvekTraceError bare;
    bare.timestamp = DateTime::local(2026, 3, 14, 9, 26, 53, 589123);
    bare.tags = Json::object();
    const Json minimal = bare.toJson();
    // The empty tags object and the unset release version, breadcrumbs and extra leave no keys
    // behind, not even null ones.
    EXPECT_EQ(keysOf(minimal),
              (std::vector<std::string>{"message", "stack_trace", "platform", "environment", "timestamp", "event_id"}));
    EXPECT_EQ(minimal["timestamp"], Json("2026-03-14T09:26:53.589123"));

    // A rebuilt report is a new value with a new identifier.
    const MorvekTraceError rebuilt = report.rebuiltWith(Json{{"x", 1}});
    EXPECT_NE(rebuilt.eventId, report.eventId);
    EXPECT_EQ(rebuilt.message, report.message);
}

TEST(Breadcrumb, JsonAndTextForm) {
    Breadcrumb b{QStringLiteral("User ID set"), BreadcrumbType::system, DateTime::local(2026, 1, 2, 3, 4, 5),
                 std::nullopt};
    // Unlike a report's optional fields, absent data is written as null, and the time keeps its
    // .000 although the fraction is zero.
    EXPECT_EQ(b.toJson(), (Json{{"message", "User ID set"},
                                {"type", "system"},
                                {"timestamp", "2026-01-02T03:04:05.000"},
                                {"data", nullptr}}));
    EXPECT_EQ(b.toString(), QStringLiteral("[BreadcrumbType.system] User ID set"));
}
