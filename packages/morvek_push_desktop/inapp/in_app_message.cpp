/*
 * Reads the service's in-app message JSON in two separate steps. The choice works on raw JSON:
 * pickInApp drops messages that reached their cap, asks inAppMatches about dates, sessions and
 * trigger, and ranks the rest by priority. The chosen message is later parsed by the fromJson
 * functions into typed values, from which contentFor selects a language. Nothing is kept between
 * calls, so the caller supplies the shown counts, the session count and the time.
 */
#include "morvek_push_desktop/inapp/in_app_message.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace morvek_push {
namespace {

// The pointer refers into the object, so it is valid only while that object lives unchanged. A
// JSON null comes back as a real pointer, which is why callers test is_null as well.
const Json* field(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

[[noreturn]] void wrongType(const char* key, const char* wanted) {
    throw foundation::JsonFieldException(
        QStringLiteral("in-app field \"%1\" is not %2").arg(QString::fromLatin1(key), QString::fromLatin1(wanted)));
}

// An empty string counts as present; only a missing field or null gives none.
std::optional<QString> optionalString(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) wrongType(key, "a string");
    return QString::fromStdString(value->get<std::string>());
}

// A number field as a double, or the fallback when absent (null counts as absent).
double number(const Json& object, const char* key, double fallback) {
    const Json* value = field(object, key);
    if (!value || value->is_null()) return fallback;
    if (!value->is_number()) wrongType(key, "a number");
    return value->get<double>();
}

// A date bound: milliseconds since 1970 UTC, or an ISO-8601 text; an unreadable text is no bound.
std::optional<foundation::DateTime> bound(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number()) {
        const double millis = value->get<double>();
        // Converting an infinity or NaN to an integer is undefined, so such a value has to leave
        // before the cast below.
        if (!std::isfinite(millis)) return std::nullopt;
        // Fractions of a millisecond are cut before scaling to microseconds: 1500.7 becomes 1500,
        // then 1500000.
        return foundation::DateTime::fromMicrosSinceEpoch(static_cast<std::int64_t>(std::trunc(millis)) * 1000, true);
    }
    if (value->is_string()) return foundation::DateTime::parseIso8601(value->get<std::string>());
    wrongType(key, "a number or a date text");
}

}  // namespace

// Ids go through here wherever they are compared or stored, so the number 42 and the string "42"
// are the same message. Messages without an id all share the text "null".
QString inAppText(const Json* value) {
    if (!value || value->is_null()) return QStringLiteral("null");
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

// The id, text and action accept any JSON type through inAppText, while a value that is not a
// string throws. A missing or null action keeps the default from the struct.
MorvekPushInAppButton MorvekPushInAppButton::fromJson(const Json& json) {
    MorvekPushInAppButton b;
    const Json* id = field(json, "id");
    b.id = id && !id->is_null() ? inAppText(id) : QString();
    const Json* text = field(json, "text");
    b.text = text && !text->is_null() ? inAppText(text) : QString();
    const Json* action = field(json, "action");
    if (action && !action->is_null()) b.action = inAppText(action);
    b.value = optionalString(json, "value");
    return b;
}

MorvekPushInAppContent MorvekPushInAppContent::fromJson(const Json& json) {
    MorvekPushInAppContent c;
    if (!json.is_object()) return c;
    c.title = optionalString(json, "title");
    c.body = optionalString(json, "body");
    c.imageUrl = optionalString(json, "imageUrl");
    // A blank address becomes none, so a view only has to test whether an image is present.
    if (c.imageUrl && c.imageUrl->trimmed().isEmpty()) c.imageUrl.reset();
    c.backgroundColor = optionalString(json, "backgroundColor");
    c.textColor = optionalString(json, "textColor");
    // Unlike the text fields, a position of the wrong type does not throw; everything but the
    // exact text "bottom" means top.
    const Json* position = field(json, "position");
    c.position = position && position->is_string() && position->get<std::string>() == "bottom"
                     ? QStringLiteral("bottom")
                     : QStringLiteral("top");
    if (const Json* buttons = field(json, "buttons"); buttons && !buttons->is_null()) {
        if (!buttons->is_array()) wrongType("buttons", "a list");
        for (const Json& b : *buttons) {
            // Skipped entries do not use up a place: from 5, A, B, C the result is A and B. C is
            // not parsed, so a mistyped field in it cannot reject the message.
            if (!b.is_object()) continue;
            c.buttons.append(MorvekPushInAppButton::fromJson(b));
            if (c.buttons.size() == 2) break;
        }
    }
    return c;
}

MorvekPushInAppMessage MorvekPushInAppMessage::fromJson(const Json& json) {
    MorvekPushInAppMessage m;
    m.id = inAppText(field(json, "id"));
    if (const Json* type = field(json, "type"); type && !type->is_null()) m.type = inAppText(type);
    // The name is not stored, yet one of the wrong type still rejects the whole message.
    if (const Json* name = field(json, "name"); name && !name->is_null() && !name->is_string())
        wrongType("name", "a string");
    if (const Json* content = field(json, "content"); content && !content->is_null()) {
        if (!content->is_object()) wrongType("content", "an object");
        m.content = MorvekPushInAppContent::fromJson(*content);
    }
    if (const Json* list = field(json, "localizations"); list && list->is_array()) {
        for (const Json& entry : *list) {
            const Json* locale = field(entry, "locale");
            const Json* content = field(entry, "content");
            // Incomplete entries are passed over quietly, but a mistyped field inside an accepted
            // content throws and fails the whole message.
            if (!locale || !locale->is_string() || !content || !content->is_object()) continue;
            const QString tag = QString::fromStdString(locale->get<std::string>());
            MorvekPushInAppContent parsed = MorvekPushInAppContent::fromJson(*content);
            auto same =
                std::find_if(m.localized.begin(), m.localized.end(), [&](const auto& p) { return p.first == tag; });
            if (same != m.localized.end()) {
                // Replacing in place keeps the earlier position, which matters because contentFor
                // takes the first match.
                same->second = std::move(parsed);
            } else {
                m.localized.append({tag, std::move(parsed)});
            }
        }
    }
    return m;
}

// The returned reference points into this message and must not outlive it. The tag is normalised
// first, so "fa_IR" is compared as "fa-ir" with primary language "fa".
const MorvekPushInAppContent& MorvekPushInAppMessage::contentFor(const QString& languageTag) const {
    const QString tag = QString(languageTag).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
    const QString primary = tag.section(QLatin1Char('-'), 0, 0);
    for (const auto& [locale, text] : localized) {
        if (locale.toLower() == tag) return text;
    }
    // A separate pass, so that a listed "en-GB" cannot win over a later exact "en-US"; it serves
    // "en-US" only when no exact entry exists.
    for (const auto& [locale, text] : localized) {
        if (locale.toLower().section(QLatin1Char('-'), 0, 0) == primary) return text;
    }
    return content;
}

int inAppCap(const Json& message) {
    const double raw = number(message, "maxImpressions", 1);
    const double truncated = std::isfinite(raw) ? std::trunc(raw) : 1;
    // Clamping before the cast keeps the value within int. A raw 2.9 gives 2, 0 gives 1 and 250
    // gives 100.
    return static_cast<int>(std::clamp(truncated, 1.0, 100.0));
}

bool inAppMatches(const Json& message, InAppTrigger trigger, int sessionCount, const foundation::DateTime& now) {
    const auto start = bound(message, "startDate");
    const auto end = bound(message, "endDate");
    // Both bounds are inclusive, and a missing or unreadable one sets no limit.
    if (start && start->microsSinceEpoch() > now.microsSinceEpoch()) return false;
    if (end && end->microsSinceEpoch() < now.microsSinceEpoch()) return false;
    const double minimum = number(message, "minSessionCount", 0);
    // The minimum loses its fraction, so 2.9 is met by the second session.
    if (sessionCount < std::trunc(minimum)) return false;
    const std::optional<QString> type = optionalString(message, "triggerType");
    const QString triggerType = type ? *type : QStringLiteral("on_app_open");
    // This type, also the default when none is given, fits both triggers. "on_session_start" fits
    // only a session start, and an unknown type fits neither.
    if (triggerType == QLatin1String("on_app_open")) return true;
    return trigger == InAppTrigger::sessionStart && triggerType == QLatin1String("on_session_start");
}

std::optional<Json> pickInApp(const QList<Json>& messages, InAppTrigger trigger, int sessionCount,
                              const QMap<QString, int>& shownCounts, const foundation::DateTime& now) {
    std::vector<std::pair<double, const Json*>> candidates;
    for (const Json& message : messages) {
        // A message at its cap is dropped before its dates, trigger or priority are read, so
        // mistyped values there do no harm. In the remaining messages, one mistyped field throws
        // and ends the whole choice.
        if (shownCounts.value(inAppText(field(message, "id")), 0) >= inAppCap(message)) continue;
        if (!inAppMatches(message, trigger, sessionCount, now)) continue;
        candidates.emplace_back(number(message, "priority", 0), &message);
    }
    // Stability decides ties: with priorities 5, 9, 9 the second message of the list is chosen.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (candidates.empty()) return std::nullopt;
    return *candidates.front().second;
}

}  // namespace morvek_push
