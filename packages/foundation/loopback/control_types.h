#pragma once

#include "foundation/core/date_time.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace foundation {

// One served control request. Entries are compared by identity, so they travel as
// shared pointers and have no value equality.
struct RequestLogEntry {
    DateTime time;   // when the answer was composed, before it was written
    QString method;  // as received: "GET", "POST", ...
    QString path;    // the request URI's path, without the query
    int status = 0;  // the HTTP status that is sent
};
using RequestLogEntryPtr = std::shared_ptr<const RequestLogEntry>;

// A JSON object: request bodies and answer bodies.
using JsonMap = nlohmann::ordered_json;
using QueryParameters = QMap<QString, QString>;

// What a control handler answers: a JSON object and the HTTP status to send it with.
struct ControlAnswer {
    JsonMap body = JsonMap::object();
    int status = 200;
};

}  // namespace foundation
