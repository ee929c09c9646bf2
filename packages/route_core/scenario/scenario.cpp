/*
 * Describes the kinds of simulated location trouble with their defaults, and converts a Scenario
 * to and from its JSON map. One table feeds the names, units and defaults, and the name in it is
 * also the stored form. fromMap settles the kind first, because missing values are filled from
 * that kind's row. Times are kept in microseconds but stored as seconds with whole milliseconds.
 */
#include "route_core/scenario/scenario.h"

#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"
#include "route_core/model/waypoint.h"

#include <cmath>
#include <limits>

namespace route_core {

namespace {

using Json = nlohmann::ordered_json;

// One row of defaults; amount is counted in unit, and an empty unit marks a kind without a
// measure.
struct KindData {
    const char* name;
    const char* unit;
    double amount;
    int seconds;
    bool ios;
};

// The enum's number picks the row, so the rows must stay in the order in which ScenarioKind
// declares its values.
const KindData& data(ScenarioKind kind) {
    static const KindData table[] = {
        {"jitter", "m", 15, 60, true},    {"accuracy", "m", 50, 30, false},        {"drift", "m", 150, 60, true},
        {"signalLoss", "", 0, 30, false}, {"staleTimestamps", "s", 20, 30, false}, {"teleport", "m", 300, 10, true},
    };
    return table[static_cast<int>(kind)];
}

// Gives null for a missing key or a map that is no object. An entry holding JSON null still gives
// a pointer, which is why fromMap tests the amount for both.
const Json* entry(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Text for error messages: strings come without quotes, other values as compact JSON. Broken UTF-8
// is replaced, because dump would otherwise throw its own exception in place of the intended one.
QString jsonText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Seconds to the nearest whole millisecond; beyond what a duration holds is bad input, not a time.
Micros secondsToWholeMillis(double seconds, const char* key) {
    const double millis = seconds * 1000;
    // The limit leaves room for the step to microseconds: 4e15 ms are 4e18 µs, below the 9.2e18 a
    // signed 64-bit count can hold. NaN needs the separate test, since it compares false with any
    // limit.
    if (!std::isfinite(millis) || std::fabs(millis) > 4e15) {
        throw FormatException(
            QStringLiteral("Scenario \"%1\" out of range: %2").arg(QString::fromLatin1(key), numberText(seconds)));
    }
    // Rounds first, then scales: 1.2346 s is 1234.6 ms, rounded to 1235 and kept as 1235000 µs.
    return Micros(roundHalfAway(millis) * 1000);
}

// Whole milliseconds (truncated, as durations count them) as seconds.
double wholeMillisAsSeconds(Micros d) { return static_cast<double>(d.count() / 1000) / 1000.0; }

}  // namespace

QString scenarioKindName(ScenarioKind kind) { return QString::fromLatin1(data(kind).name); }

// Goes through the same table as scenarioKindName, so each name written can be read back.
std::optional<ScenarioKind> scenarioKindFromName(const QString& name) {
    for (ScenarioKind k : kAllScenarioKinds) {
        if (name == QLatin1String(data(k).name)) return k;
    }
    return std::nullopt;
}

QString scenarioKindUnit(ScenarioKind kind) { return QString::fromLatin1(data(kind).unit); }
double scenarioKindDefaultAmount(ScenarioKind kind) { return data(kind).amount; }
Micros scenarioKindDefaultDuration(ScenarioKind kind) { return std::chrono::seconds(data(kind).seconds); }
bool scenarioKindAppliesOnIos(ScenarioKind kind) { return data(kind).ios; }

QString scenarioTriggerText(const ScenarioTrigger& trigger) {
    if (const auto* t = std::get_if<AtTime>(&trigger)) {
        return QStringLiteral("ScenarioTrigger.atTime(offset: ") + durationText(t->offset) + QStringLiteral(")");
    }
    // A trigger that is not AtTime is taken to be AtStop; std::get throws if it holds neither.
    return QStringLiteral("ScenarioTrigger.atStop(index: %1)").arg(std::get<AtStop>(trigger).index);
}

Scenario Scenario::withDefaults(ScenarioKind kind) {
    return Scenario{kind, AtTime{std::chrono::seconds(60)}, scenarioKindDefaultDuration(kind),
                    scenarioKindDefaultAmount(kind)};
}

// Writes either "atSeconds" or "atStop", never both. Parts of a millisecond are cut off: 1999999
// µs is stored as 1.999.
nlohmann::ordered_json Scenario::toMap() const {
    Json map = Json::object();
    map["kind"] = scenarioKindName(kind).toStdString();
    if (const auto* t = std::get_if<AtTime>(&trigger)) {
        map["atSeconds"] = wholeMillisAsSeconds(t->offset);
    } else {
        map["atStop"] = std::get<AtStop>(trigger).index;
    }
    map["seconds"] = wholeMillisAsSeconds(duration);
    map["amount"] = amount;
    return map;
}

// Strict about the kind, the trigger and a wrongly typed amount, which throw FormatException. When
// both trigger keys are usable, "atStop" wins.
Scenario Scenario::fromMap(const nlohmann::ordered_json& map) {
    const Json* kindEntry = entry(map, "kind");
    std::optional<ScenarioKind> kind;
    if (kindEntry && kindEntry->is_string())
        kind = scenarioKindFromName(QString::fromStdString(kindEntry->get<std::string>()));
    if (!kind) {
        throw FormatException(QStringLiteral("Unknown scenario ") +
                              (kindEntry ? jsonText(*kindEntry) : QStringLiteral("null")));
    }

    Scenario s;
    s.kind = *kind;
    const Json* atStop = entry(map, "atStop");
    const Json* atSeconds = entry(map, "atSeconds");
    // Only a whole JSON number counts as an index: 2 does, while 2.0 is a floating value and
    // leaves the choice to "atSeconds".
    if (atStop && atStop->is_number_integer()) {
        // An index past every route's waypoints simply gives no window.
        if (atStop->is_number_unsigned() &&
            atStop->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            // Held at the largest index, because converting 2^63 to a signed number would make it
            // negative.
            s.trigger = AtStop{std::numeric_limits<std::int64_t>::max()};
        } else {
            s.trigger = AtStop{atStop->get<std::int64_t>()};
        }
    } else if (atSeconds && atSeconds->is_number()) {
        s.trigger = AtTime{secondsToWholeMillis(atSeconds->get<double>(), "atSeconds")};
    } else {
        throw FormatException(QStringLiteral("Give \"atSeconds\" or \"atStop\""));
    }

    const Json* seconds = entry(map, "seconds");
    // A missing "seconds", or one that is not a number, quietly takes the kind's default; a number
    // out of range still throws.
    s.duration = seconds && seconds->is_number() ? secondsToWholeMillis(seconds->get<double>(), "seconds")
                                                 : scenarioKindDefaultDuration(s.kind);

    const Json* amount = entry(map, "amount");
    // Null means "not given" here, like a missing key. Any other value that is not a number is
    // refused, unlike "seconds" above.
    if (!amount || amount->is_null()) {
        s.amount = scenarioKindDefaultAmount(s.kind);
    } else if (amount->is_number()) {
        s.amount = amount->get<double>();
    } else {
        throw FormatException(QStringLiteral("Scenario amount is not a number: ") + jsonText(*amount));
    }
    return s;
}

}  // namespace route_core
