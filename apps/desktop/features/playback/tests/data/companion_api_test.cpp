/*
 * Checks the translation between the desktop's types and the JSON exchanged with the companion on
 * the phone. Outgoing, playBody and detourBody are compared as dumped text where key order counts.
 * Incoming, refusalOf turns an HTTP answer into an optional refusal, withMockAppHint replaces the
 * refusals about the mock location app with advice, and readState turns a state answer into
 * playback values or throws on wrong types.
 */
#include "features/playback/data/companion_api.h"

#include "foundation/core/json.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

using foundation::Json;
namespace companion = vepra::companion;

// Builds the result of a call without any network, so a status can be paired freely with a body.
foundation::ControlCallResult answer(int status, const char* body) {
    foundation::ControlCallResult r;
    r.status = status;
    r.json = Json::parse(body);
    return r;
}

TEST(CompanionApi, RefusalsAndTheMockAppHint) {
    const QString hint = companion::mockAppMessage();
    EXPECT_EQ(hint, QString::fromUtf8("Vepra is not the mock location app on the phone. On the phone: Developer "
                                      "Options \xE2\x80\xBA Select mock location app \xE2\x80\xBA Vepra."));
    // The status alone decides whether there is a refusal: 200 gives none even with an error in
    // the body, 399 gives none, 400 and 500 do. The text comes from the error field, and falls
    // back to "HTTP 404" when that field is null or absent. A number is shown as its digits, so 7
    // becomes "7". The match for the hint is case sensitive: "Not_mock_app" passes through
    // unchanged.
    struct Case {
        int status;
        const char* body;
        std::optional<QString> refusal;
        QString shown;  // after the hint
    } cases[] = {
        {200, R"({"error":"not_mock_app"})", std::nullopt, {}},
        {399, R"({})", std::nullopt, {}},
        {500, R"({})", QString("HTTP 500"), "HTTP 500"},
        {404, R"({"error":null})", QString("HTTP 404"), "HTTP 404"},
        {409, R"({"error":"busy playing"})", QString("busy playing"), "busy playing"},
        {403, R"({"error":"not_mock_app"})", QString("not_mock_app"), hint},
        {403, R"({"error":"mock_revoked"})", QString("mock_revoked"), hint},
        {403, R"({"error":"Vepra is not the selected mock location app"})",
         QString("Vepra is not the selected mock location app"), hint},
        {403, R"({"error":"Not_mock_app"})", QString("Not_mock_app"), "Not_mock_app"},
        {400, R"({"error":7})", QString("7"), "7"},
    };
    for (const Case& c : cases) {
        const auto refusal = companion::refusalOf(answer(c.status, c.body));
        EXPECT_EQ(refusal, c.refusal) << c.status << " " << c.body;
        if (refusal) {
            EXPECT_EQ(companion::withMockAppHint(*refusal), c.shown) << c.body;
        }
    }
}

TEST(CompanionApi, PlayBodyCarriesTheRouteFileAndSettingsInTheirOrder) {
    route_core::SavedRoute saved;
    saved.name = QStringLiteral("Canal walk");
    saved.fileName = QStringLiteral("canal.kml");
    DesktopSettings settings;
    settings.speed = route_core::SpeedProfile::walk();
    settings.repeat = route_core::PlaybackRepeat::pingPong;
    // The byte 0xff is not valid UTF-8, so the file has to travel as base64 of its raw bytes. The
    // 12 bytes here become 16 characters without padding, and the / and + in them pin the standard
    // alphabet. Without a detour the key is still sent, as null.
    const Json noDetour = companion::playBody(saved, QByteArray("<kml>\xff</kml>"), settings);
    EXPECT_EQ(noDetour.dump(), R"({"route":"Canal walk","fileName":"canal.kml","file":"PGttbD7/PC9rbWw+","speed":5.0,)"
                               R"("repeat":"pingPong","scenarios":[],"detour":null})");

    settings.detour = route_core::makeDetour("Bridge", {{52.0, 4.0}, {52.001, 4.001}});
    settings.scenarios = {route_core::Scenario::withDefaults(route_core::ScenarioKind::teleport),
                          route_core::Scenario::withDefaults(route_core::ScenarioKind::jitter)};
    // An empty file is sent as an empty string, not as null and not left out.
    const Json withDetour = companion::playBody(saved, QByteArray(), settings);
    EXPECT_EQ(withDetour["scenarios"], (Json::array({settings.scenarios[0].toMap(), settings.scenarios[1].toMap()})));
    EXPECT_EQ(withDetour["detour"], settings.detour->toMap());
    EXPECT_EQ(withDetour["file"], "");

    // The body is the detour's own map with "leave" added. Comparing the dumps checks the order of
    // the keys as well as their values.
    const Json detour = companion::detourBody(*settings.detour, route_core::DetourLeave::atStart);
    Json expected = settings.detour->toMap();
    expected["leave"] = "start";
    EXPECT_EQ(detour.dump(), expected.dump());
    EXPECT_EQ(companion::detourBody(*settings.detour, route_core::DetourLeave::now)["leave"], "now");
}

TEST(CompanionApi, StateAnswersAreReadAsTheDesktopNeedsThem) {
    // Cycle and index are whole numbers, so 2.9 reads as 2 and 12.7 as 12, while the elapsed
    // seconds keep their fraction.
    const auto playing =
        companion::readState(Json::parse(R"({"status":"playing","cycle":2.9,"elapsedSeconds":12.3456,"index":12.7})"));
    EXPECT_EQ(playing.status, DesktopPlaybackStatus::playing);
    EXPECT_EQ(playing.cycle, 2) << "a fraction is cut off";
    EXPECT_DOUBLE_EQ(playing.elapsedSeconds, 12.3456);
    EXPECT_EQ(playing.index, std::optional<std::int64_t>(12));
    EXPECT_FALSE(playing.error);

    // Missing numbers read as zero, but a missing index stays empty, so it can be told apart from
    // sample 0.
    const auto bare = companion::readState(Json::parse(R"({"status":"paused"})"));
    EXPECT_EQ(bare.status, DesktopPlaybackStatus::paused);
    EXPECT_EQ(bare.cycle, 0);
    EXPECT_EQ(bare.elapsedSeconds, 0);
    EXPECT_FALSE(bare.index);

    // The code mock_revoked is replaced by the full advice, while other error texts pass through
    // as they came. The error field counts only with the status "error": a finished run that
    // carries one reports none.
    const auto revoked = companion::readState(Json::parse(R"({"status":"error","error":"mock_revoked"})"));
    EXPECT_EQ(revoked.status, DesktopPlaybackStatus::error);
    EXPECT_EQ(revoked.error, companion::mockAppMessage());
    EXPECT_EQ(companion::readState(Json::parse(R"({"status":"error","error":"GPS provider gone"})")).error,
              QString("GPS provider gone"));
    EXPECT_EQ(companion::readState(Json::parse(R"({"status":"finished","error":"x"})")).error, std::nullopt);

    // An absent, unknown, wrongly cased or non-string status reads as idle instead of failing. The
    // last row also has a cycle of the wrong type, which must not throw under an unknown status.
    for (const char* idle : {R"({})", R"({"status":"idle"})", R"({"status":"PLAYING"})", R"({"status":3})",
                             R"({"status":"stopped","cycle":"x"})"}) {
        EXPECT_EQ(companion::readState(Json::parse(idle)).status, DesktopPlaybackStatus::idle) << idle;
    }
    // Once the status is a known one, a number field of the wrong type is an error and is not
    // replaced by a default. Even the text "2" is refused as a cycle.
    for (const char* bad : {R"({"status":"playing","cycle":"2"})", R"({"status":"playing","elapsedSeconds":true})",
                            R"({"status":"paused","index":[1]})"}) {
        EXPECT_THROW(companion::readState(Json::parse(bad)), foundation::FormatException) << bad;
    }
}

}  // namespace
}  // namespace vepra
