/*
 * Pins the constant data of the scenario kinds, the text form of triggers, and the JSON form in
 * which scenarios are stored and sent. Writing goes through toMap and reading through fromMap, and
 * the two differ on purpose in places: writing cuts to whole milliseconds, reading rounds, and
 * some bad fields fall back to the kind's defaults while others are refused. The last test joins
 * both directions through real JSON text.
 */
#include "route_core/foundation_names.h"
#include "route_core/scenario/scenario.h"

#include "foundation/core/errors.h"

#include <gtest/gtest.h>

using namespace route_core;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Sets all four fields explicitly, so an expected value never depends on the defaults under test.
Scenario make(ScenarioKind kind, ScenarioTrigger trigger, Micros duration, double amount) {
    return Scenario{kind, trigger, duration, amount};
}

}  // namespace

TEST(ScenarioKinds, ConstantData) {
    struct Case {
        ScenarioKind kind;
        const char* name;
        const char* unit;
        double amount;
        Micros duration;
        bool ios;
    } cases[] = {
        {ScenarioKind::jitter, "jitter", "m", 15, 60s, true},
        {ScenarioKind::accuracy, "accuracy", "m", 50, 30s, false},
        {ScenarioKind::drift, "drift", "m", 150, 60s, true},
        {ScenarioKind::signalLoss, "signalLoss", "", 0, 30s, false},
        {ScenarioKind::staleTimestamps, "staleTimestamps", "s", 20, 30s, false},
        {ScenarioKind::teleport, "teleport", "m", 300, 10s, true},
    };
    // Ties the table to the full list of kinds: a new kind fails here until it has a row, and the
    // loop below also fixes the order.
    ASSERT_EQ(std::size(cases), kAllScenarioKinds.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(kAllScenarioKinds[i], c.kind);
        EXPECT_EQ(scenarioKindName(c.kind), QString::fromLatin1(c.name));
        EXPECT_EQ(scenarioKindFromName(QString::fromLatin1(c.name)), c.kind);
        EXPECT_EQ(scenarioKindUnit(c.kind), QString::fromLatin1(c.unit)) << c.name;
        EXPECT_EQ(scenarioKindDefaultAmount(c.kind), c.amount) << c.name;
        EXPECT_EQ(scenarioKindDefaultDuration(c.kind), c.duration) << c.name;
        EXPECT_EQ(scenarioKindAppliesOnIos(c.kind), c.ios) << c.name;
        // The default trigger is 60 s into the timeline for all kinds; duration and amount come
        // from the kind.
        EXPECT_EQ(Scenario::withDefaults(c.kind), make(c.kind, AtTime{60s}, c.duration, c.amount)) << c.name;
    }
    // Names are matched with their case, and an unknown one gives an empty optional instead of an
    // exception.
    EXPECT_EQ(scenarioKindFromName(QStringLiteral("Jitter")), std::nullopt);
}

TEST(ScenarioTriggerForms, TextAndEquality) {
    EXPECT_EQ(scenarioTriggerText(AtTime{60s}), QStringLiteral("ScenarioTrigger.atTime(offset: 0:01:00.000000)"));
    // 3 723 000 500 microseconds are 1 h, 2 min, 3 s and 500 microseconds; minutes and seconds are
    // padded to two digits and the fraction to six.
    EXPECT_EQ(scenarioTriggerText(AtTime{Micros(3'723'000'500)}),
              QStringLiteral("ScenarioTrigger.atTime(offset: 1:02:03.000500)"));
    EXPECT_EQ(scenarioTriggerText(AtStop{2}), QStringLiteral("ScenarioTrigger.atStop(index: 2)"));
    EXPECT_EQ(ScenarioTrigger(AtStop{2}), ScenarioTrigger(AtStop{2}));
    // Both triggers hold a 2, but a stop index and a time are different forms and must not compare
    // equal.
    EXPECT_NE(ScenarioTrigger(AtStop{2}), ScenarioTrigger(AtTime{2s}));
}

// The written text is what player_settings.json and the companion app receive, byte for byte.
TEST(ScenarioMap, WrittenForms) {
    // Key order is part of the expected text, and whole numbers of seconds or metres keep their
    // ".0" while a stop index is written as an integer. In the row with odd microseconds, 1 234
    // 999 is cut to 1234 ms and 999 to 0 ms.
    struct Case {
        Scenario scenario;
        const char* text;
    } cases[] = {
        {make(ScenarioKind::jitter, AtTime{90s}, 30s, 15),
         R"({"kind":"jitter","atSeconds":90.0,"seconds":30.0,"amount":15.0})"},
        {Scenario::withDefaults(ScenarioKind::teleport),
         R"({"kind":"teleport","atSeconds":60.0,"seconds":10.0,"amount":300.0})"},
        {make(ScenarioKind::drift, AtStop{2}, 60s, 150),
         R"({"kind":"drift","atStop":2,"seconds":60.0,"amount":150.0})"},
        // Whole milliseconds only: the rest of a microsecond offset is cut, not rounded.
        {make(ScenarioKind::staleTimestamps, AtTime{Micros(1'234'999)}, Micros(999), 2.5),
         R"({"kind":"staleTimestamps","atSeconds":1.234,"seconds":0.0,"amount":2.5})"},
        {make(ScenarioKind::signalLoss, AtTime{Micros(-1'500'000)}, 0s, 0),
         R"({"kind":"signalLoss","atSeconds":-1.5,"seconds":0.0,"amount":0.0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scenario.toMap().dump(), c.text);
}

TEST(ScenarioMap, ReadForms) {
    // An integer "atStop" wins over "atSeconds"; 2.0 or "2" does not count as an index, so the
    // time is used. Negative indexes are kept, and one too large for 64 signed bits is clamped to
    // the maximum. Missing or non-numeric "seconds" and a null "amount" take the kind's default.
    // For rounding, 0.0125 s is 12.5 ms and becomes 13, and -2.5 ms becomes -3.
    struct Case {
        const char* text;
        Scenario scenario;
    } cases[] = {
        {R"({"kind":"jitter","atSeconds":90.0,"seconds":30.0,"amount":15.0})",
         make(ScenarioKind::jitter, AtTime{90s}, 30s, 15)},
        {R"({"kind":"jitter","atStop":2,"atSeconds":5})", make(ScenarioKind::jitter, AtStop{2}, 60s, 15)},
        {R"({"kind":"jitter","atStop":2.0,"atSeconds":5})", make(ScenarioKind::jitter, AtTime{5s}, 60s, 15)},
        {R"({"kind":"jitter","atStop":"2","atSeconds":5})", make(ScenarioKind::jitter, AtTime{5s}, 60s, 15)},
        {R"({"kind":"drift","atStop":-1})", make(ScenarioKind::drift, AtStop{-1}, 60s, 150)},
        {R"({"kind":"drift","atStop":18446744073709551615})",
         make(ScenarioKind::drift, AtStop{std::numeric_limits<std::int64_t>::max()}, 60s, 150)},
        // Halves of a millisecond go away from zero.
        {R"({"kind":"drift","atSeconds":0.0125,"seconds":-0.0025})",
         make(ScenarioKind::drift, AtTime{13ms}, -3ms, 150)},
        {R"({"kind":"drift","atSeconds":1,"seconds":"10"})", make(ScenarioKind::drift, AtTime{1s}, 60s, 150)},
        {R"({"kind":"accuracy","atSeconds":1,"amount":null})", make(ScenarioKind::accuracy, AtTime{1s}, 30s, 50)},
        {R"({"kind":"accuracy","atSeconds":1,"amount":7})", make(ScenarioKind::accuracy, AtTime{1s}, 30s, 7)},
        {R"({"kind":"signalLoss","atSeconds":2.5,"seconds":4,"amount":-3.25})",
         make(ScenarioKind::signalLoss, AtTime{2500ms}, 4s, -3.25)},
    };
    // Parsing from text keeps the difference between 2 and 2.0, on which the choice of trigger
    // depends.
    for (const auto& c : cases) EXPECT_EQ(Scenario::fromMap(Json::parse(c.text)), c.scenario) << c.text;
}

TEST(ScenarioMap, RefusedForms) {
    // An amount of the wrong type is refused, although "seconds" of the wrong type falls back to a
    // default. A trigger is refused only when neither key is usable, times too large to represent
    // are reported with their value, and a document that is not an object reads as having no kind.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"kind":"Jitter","atSeconds":1})", "FormatException: Unknown scenario Jitter"},
        {R"({"atSeconds":1})", "FormatException: Unknown scenario null"},
        {R"({"kind":3,"atSeconds":1})", "FormatException: Unknown scenario 3"},
        {R"({"kind":"jitter"})", R"(FormatException: Give "atSeconds" or "atStop")"},
        {R"({"kind":"jitter","atSeconds":"5"})", R"(FormatException: Give "atSeconds" or "atStop")"},
        {R"({"kind":"jitter","atStop":"2"})", R"(FormatException: Give "atSeconds" or "atStop")"},
        {R"({"kind":"jitter","atSeconds":1,"amount":"5"})", "FormatException: Scenario amount is not a number: 5"},
        {R"({"kind":"jitter","atSeconds":1,"amount":[1]})", "FormatException: Scenario amount is not a number: [1]"},
        {R"({"kind":"jitter","atSeconds":1e300})", R"(FormatException: Scenario "atSeconds" out of range: 1e+300)"},
        {R"({"kind":"jitter","atSeconds":1,"seconds":-1e20})",
         R"(FormatException: Scenario "seconds" out of range: -100000000000000000000.0)"},
        {R"([1,2])", "FormatException: Unknown scenario null"},
    };
    for (const auto& c : cases) {
        try {
            Scenario::fromMap(Json::parse(c.text));
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.text << " was read";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.toString(), QString::fromUtf8(c.error)) << c.text;
        }
    }
}

TEST(ScenarioMap, RoundTripsWhatItWrites) {
    std::vector<Scenario> all;
    for (ScenarioKind k : kAllScenarioKinds) all.push_back(Scenario::withDefaults(k));
    all.push_back(make(ScenarioKind::teleport, AtStop{0}, 1500ms, 12.75));
    // The times here are whole milliseconds, since toMap would cut anything finer and the scenario
    // read back would differ.
    all.push_back(make(ScenarioKind::jitter, AtTime{Micros(123'456'000)}, 1ms, 0.1));
    for (const auto& s : all) {
        const Json written = s.toMap();
        // Going through dump and parse shows that values such as 0.1 survive as text, not just
        // inside the JSON object.
        EXPECT_EQ(Scenario::fromMap(Json::parse(written.dump())), s) << written.dump();
    }
}
