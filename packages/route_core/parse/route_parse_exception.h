#pragma once

#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"

#include <QString>
#include <QStringList>

namespace route_core {

// Why a route file cannot be used: what the reader found and what it looked for, so the
// import screen can tell the user more than "failed".
class RouteParseException : public Exception {
public:
    RouteParseException(QString message, QStringList found = {}, QStringList expected = {})
        : Exception(std::move(message)), found_(std::move(found)), expected_(std::move(expected)) {}

    const QStringList& found() const { return found_; }
    const QStringList& expected() const { return expected_; }

    // "RouteParseException: <message>[. Found: a, b][. Looked for: c, d]".
    QString toString() const override;

private:
    QStringList found_;
    QStringList expected_;
};

}  // namespace route_core
