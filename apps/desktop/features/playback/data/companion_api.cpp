/*
 * Translates between the desktop's types and the companion app's JSON. Going out, a saved route
 * with its settings, or a detour, becomes a request body. Coming back, an HTTP answer is reduced
 * to an optional refusal text, and a state body to a PhoneState, with an exception for numbers
 * that cannot be used. Nothing is kept between calls.
 */
#include "features/playback/data/companion_api.h"

#include "failures/phone_failures.h"
#include "failures/playback_failures.h"
#include "foundation/core/errors.h"
#include "foundation/core/json.h"
#include "route_core/timeline/playback_repeat.h"

#include <cmath>

namespace vepra::companion {

using foundation::JsonMap;

namespace {

// A string is taken as it is, since dumping it would add JSON quotes; any other value is shown as
// its JSON text, so 42 becomes "42".
QString textOf(const JsonMap& value) {
    if (value.is_string()) return foundation::fromStdString(value.get<std::string>());
    return foundation::fromStdString(value.dump());
}

// A number present under `key`, or none when absent (null counts as absent).
std::optional<double> numberAt(const JsonMap& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) {
        throw foundation::FormatException(
            QStringLiteral("The phone's state has a %1 that is not a number").arg(QString::fromLatin1(key)));
    }
    return it->get<double>();
}

std::optional<std::int64_t> integerAt(const JsonMap& body, const char* key) {
    const auto value = numberAt(body, key);
    if (!value) return std::nullopt;
    // The bound lies just under 2^53, where a double still holds every whole number exactly, and
    // far inside the 64-bit range, so both conversions below fit.
    if (!std::isfinite(*value) || std::fabs(*value) > 9.0e15) {
        throw foundation::FormatException(
            QStringLiteral("The phone's state has a %1 out of range").arg(QString::fromLatin1(key)));
    }
    // A JSON integer is read directly; a fraction is cut towards zero, so 7.9 gives 7 and -7.9
    // gives -7.
    if (body.at(key).is_number_integer()) return body.at(key).get<std::int64_t>();
    return static_cast<std::int64_t>(std::trunc(*value));
}

}  // namespace

QString mockAppMessage() { return failures::notMockLocationApp(); }

std::optional<QString> refusalOf(const foundation::ControlCallResult& answer) {
    if (answer.status < 400) return std::nullopt;
    // A body that is not an object counts as having no error field, so a plain 502 page gives
    // "HTTP 502".
    const auto it = answer.json.is_object() ? answer.json.find("error") : answer.json.end();
    if (it == answer.json.end() || it->is_null()) return QStringLiteral("HTTP %1").arg(answer.status);
    return textOf(*it);
}

QString withMockAppHint(const QString& message) {
    // Only an exact match is replaced; a longer text that contains one of these passes through
    // unchanged.
    if (message == QLatin1String("not_mock_app") || message == QLatin1String("mock_revoked") ||
        message == QLatin1String("Vepra is not the selected mock location app")) {
        return mockAppMessage();
    }
    return message;
}

JsonMap playBody(const route_core::SavedRoute& saved, const QByteArray& source, const DesktopSettings& settings) {
    JsonMap body = JsonMap::object();
    body["route"] = foundation::toStdString(saved.name);
    body["fileName"] = foundation::toStdString(saved.fileName);
    body["file"] = source.toBase64().toStdString();
    body["speed"] = settings.speed.kmh;
    body["repeat"] = foundation::toStdString(route_core::playbackRepeatName(settings.repeat));
    JsonMap scenarios = JsonMap::array();
    for (const auto& scenario : settings.scenarios) scenarios.push_back(scenario.toMap());
    body["scenarios"] = std::move(scenarios);
    // The key is present even without a detour, then with null as its value.
    body["detour"] = settings.detour ? settings.detour->toMap() : JsonMap(nullptr);
    return body;
}

JsonMap detourBody(const route_core::Detour& detour, route_core::DetourLeave leave) {
    JsonMap body = detour.toMap();
    body["leave"] = leave == route_core::DetourLeave::atStart ? "start" : "now";
    return body;
}

// The status is settled first, because it decides whether the other fields are read at all. A
// missing or null cycle or elapsed time becomes 0, while a missing index stays empty.
PhoneState readState(const JsonMap& body) {
    PhoneState state;
    const auto status = body.is_object() ? body.find("status") : body.end();
    const QString name = status != body.end() && status->is_string() ? textOf(*status) : QString();
    if (name == QLatin1String("playing")) {
        state.status = DesktopPlaybackStatus::playing;
    } else if (name == QLatin1String("paused")) {
        state.status = DesktopPlaybackStatus::paused;
    } else if (name == QLatin1String("finished")) {
        state.status = DesktopPlaybackStatus::finished;
    } else if (name == QLatin1String("error")) {
        state.status = DesktopPlaybackStatus::error;
    } else {
        // Leaves before any number is read, so a malformed cycle beside an unknown status does not
        // throw.
        return state;
    }
    state.cycle = integerAt(body, "cycle").value_or(0);
    state.elapsedSeconds = numberAt(body, "elapsedSeconds").value_or(0);
    // At the bound, the time in microseconds is 9.0e18, which still fits a signed 64-bit integer.
    if (!std::isfinite(state.elapsedSeconds) || std::fabs(state.elapsedSeconds) > 9.0e12) {
        throw foundation::FormatException(QStringLiteral("The phone's state has an elapsedSeconds out of range"));
    }
    state.index = integerAt(body, "index");
    if (state.status == DesktopPlaybackStatus::error) {
        // Read only for the error status; an error field beside "playing" is ignored.
        const auto error = body.find("error");
        // A phone that names no failure still ends the run visibly.
        state.error =
            withMockAppHint(error != body.end() && !error->is_null() ? textOf(*error) : failures::phoneReportedError());
    }
    return state;
}

}  // namespace vepra::companion
