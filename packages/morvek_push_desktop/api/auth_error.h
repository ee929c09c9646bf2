#pragma once

#include <QString>

namespace morvek_push {

// An authentication failure seen in a push service reply, or a token provider that failed.
// Codes: "token_expired", "token_invalid", "token_required", "token_mismatch",
// "token_provider_failed".
struct MorvekPushAuthErrorEvent {
    QString code;
    QString message;

    bool operator==(const MorvekPushAuthErrorEvent&) const = default;
    // "MorvekPushAuthErrorEvent(<code>: <message>)".
    QString toString() const {
        return QStringLiteral("MorvekPushAuthErrorEvent(") + code + QStringLiteral(": ") + message + QLatin1Char(')');
    }
};

}  // namespace morvek_push
