#pragma once

#include <QString>

#include <cstdint>

namespace route_core {

// Base 36 with digits 0-9 and a-z, as route and place identifiers are written.
QString toBase36(std::int64_t value);

}  // namespace route_core
