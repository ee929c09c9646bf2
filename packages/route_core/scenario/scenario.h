#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace route_core {

// A signal effect; the name is its stored and wire form.
enum class ScenarioKind { jitter, accuracy, drift, signalLoss, staleTimestamps, teleport };

inline constexpr std::array<ScenarioKind, 6> kAllScenarioKinds = {
    ScenarioKind::jitter,     ScenarioKind::accuracy,        ScenarioKind::drift,
    ScenarioKind::signalLoss, ScenarioKind::staleTimestamps, ScenarioKind::teleport};

QString scenarioKindName(ScenarioKind kind);
std::optional<ScenarioKind> scenarioKindFromName(const QString& name);
// The text the screens show after the amount: "m", "s" or empty for signal loss.
QString scenarioKindUnit(ScenarioKind kind);
double scenarioKindDefaultAmount(ScenarioKind kind);
Micros scenarioKindDefaultDuration(ScenarioKind kind);
// Whether an iPhone can show the effect; the others are skipped for it.
bool scenarioKindAppliesOnIos(ScenarioKind kind);

// Starts at this offset from the start of each cycle.
struct AtTime {
    Micros offset{0};
    bool operator==(const AtTime&) const = default;
};

// Starts where the timeline first passes the waypoint at this position of the route's waypoint list.
struct AtStop {
    std::int64_t index = 0;
    bool operator==(const AtStop&) const = default;
};

using ScenarioTrigger = std::variant<AtTime, AtStop>;

// "ScenarioTrigger.atTime(offset: 0:01:00.000000)" or "ScenarioTrigger.atStop(index: 2)".
QString scenarioTriggerText(const ScenarioTrigger& trigger);

struct Scenario {
    ScenarioKind kind = ScenarioKind::jitter;
    ScenarioTrigger trigger = AtTime{};
    Micros duration{0};
    // Its unit depends on the kind.
    double amount = 0;

    bool operator==(const Scenario&) const = default;

    // At 60 s, with the kind's default duration and amount.
    static Scenario withDefaults(ScenarioKind kind);

    // {"kind", "atSeconds" | "atStop", "seconds", "amount"}, in this order; times in seconds with
    // millisecond precision, written as doubles.
    nlohmann::ordered_json toMap() const;
    // Throws FormatException for an unknown kind, a missing trigger or a non-numeric amount.
    static Scenario fromMap(const nlohmann::ordered_json& map);
};

}  // namespace route_core
