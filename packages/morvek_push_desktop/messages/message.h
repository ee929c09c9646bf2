#pragma once

#include "morvek_push_desktop/core/store.h"

#include <QList>
#include <QString>

#include <optional>

namespace morvek_push {

struct MorvekPushAction {
    QString id;
    QString title;
    bool operator==(const MorvekPushAction&) const = default;
};

// One push message, its title and body in the user's language.
struct MorvekPushMessage {
    std::optional<QString> messageId;
    std::optional<QString> title;
    std::optional<QString> body;
    bool silent = false;
    QList<MorvekPushAction> actions;
    Json raw = Json::object();  // the payload as received; the toast's payload

    // Throws FormatException when a text field holds another JSON type. `systemTag` is the
    // system locale's language tag ("fa-IR"); none reads the system's.
    static MorvekPushMessage fromJson(const Json& payload, std::optional<QString> systemTag = std::nullopt);
};

// The system locale's language tag in lower case, "-" between its parts ("fa-ir").
QString systemLanguageTag();

}  // namespace morvek_push
