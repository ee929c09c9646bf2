/*
 * Builds curl lines for a given port. The play line's body goes through the JSON writer first and
 * the shell quoting second, so each layer escapes only what is special to it.
 */
#include "features/automation/presentation/curl_examples.h"

#include <nlohmann/json.hpp>

namespace vepra {

QString shellSingleQuoted(const QString& text) {
    QString quoted = text;
    // Bob's becomes 'Bob'\''s': the quoting closes, an escaped quote follows, and the quoting
    // opens again.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString playExampleCommand(const QString& routeName, int port) {
    nlohmann::ordered_json body;
    body["route"] = routeName.toStdString();
    body["speed"] = 60;
    // Invalid UTF-16 in a name becomes U+FFFD instead of failing the dump.
    const std::string json = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QStringLiteral("curl -X POST localhost:%1/play -d ").arg(port) +
           shellSingleQuoted(QString::fromStdString(json));
}

QString stateExampleCommand(int port) { return QStringLiteral("curl localhost:%1/state").arg(port); }

QString devicesExampleCommand(int port) { return QStringLiteral("curl localhost:%1/devices").arg(port); }

}  // namespace vepra
