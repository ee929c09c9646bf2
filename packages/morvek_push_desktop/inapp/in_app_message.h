#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/json.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace morvek_push {

using foundation::Json;

// The text form of a JSON value as the push service's messages use it: a string as it is, a
// number in decimal, "null" for null or absent.
QString inAppText(const Json* value);

struct MorvekPushInAppButton {
    QString id;
    QString text;
    QString action = QStringLiteral("dismiss");
    std::optional<QString> value;
    bool operator==(const MorvekPushInAppButton&) const = default;
    static MorvekPushInAppButton fromJson(const Json& json);
};

struct MorvekPushInAppContent {
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<QString> imageUrl;
    std::optional<QString> backgroundColor;
    std::optional<QString> textColor;
    QString position = QStringLiteral("top");  // "top" or "bottom"
    QList<MorvekPushInAppButton> buttons;      // at most two
    bool operator==(const MorvekPushInAppContent&) const = default;
    // Throws JsonFieldException for a field of the wrong type.
    static MorvekPushInAppContent fromJson(const Json& json);
};

struct MorvekPushInAppMessage {
    QString id;
    QString type = QStringLiteral("modal");
    MorvekPushInAppContent content;
    // By locale, in the order of the list; a later entry of the same locale replaces the earlier.
    QList<QPair<QString, MorvekPushInAppContent>> localized;

    // Throws JsonFieldException for a field of the wrong type.
    static MorvekPushInAppMessage fromJson(const Json& json);
    // The content for a language tag ("fa", "en-US", "fa_IR"): exact locale, then the same
    // primary language, then the default.
    const MorvekPushInAppContent& contentFor(const QString& languageTag) const;
};

// The look every built-in view uses.
struct MorvekPushInAppTheme {
    int cornerRadius = 16;
    int modalWidth = 440;
    int cardWidth = 420;
    int bannerWidth = 720;
    std::chrono::milliseconds animation{200};
};

// What a view may do: a button was pressed, or the message was dismissed.
struct MorvekPushInAppActions {
    std::function<void(const MorvekPushInAppButton&)> onButton;
    std::function<void()> onDismiss;
};

// The reason for an in-app fetch.
enum class InAppTrigger { appOpen, sessionStart };

// Whether a fetched message may show now for the trigger. Throws JsonFieldException when one of
// the fields it reads has the wrong type.
bool inAppMatches(const Json& message, InAppTrigger trigger, int sessionCount, const foundation::DateTime& now);
// The message to show: under its impression cap, matching, highest priority first and the
// fetched order among equals; none when nothing qualifies.
std::optional<Json> pickInApp(const QList<Json>& messages, InAppTrigger trigger, int sessionCount,
                              const QMap<QString, int>& shownCounts, const foundation::DateTime& now);
// The impression cap: maxImpressions truncated, 1 when absent, within 1..100.
int inAppCap(const Json& message);

}  // namespace morvek_push
