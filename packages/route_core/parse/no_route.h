#pragma once

#include <QString>
#include <QStringList>

// The readers' shared failure for a file without a usable line.
namespace route_core::parse {

// "" for 0, "1 point", "3 points".
QString countLabel(long long count, const QString& noun);
// "No route in this file" with the non-empty labels, or "nothing usable" when all are empty.
[[noreturn]] void throwNoRoute(const QStringList& labels, const QStringList& expected);

}  // namespace route_core::parse
