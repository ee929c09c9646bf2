#pragma once

#include <QString>

#include <cstdint>

namespace foundation {

// Base 36 with digits 0-9 and a-z, as route and place identifiers are written.
QString toBase36(std::int64_t value);

// True for an identifier that can safely name a folder: 1 to 128 characters of 0-9, A-Z, a-z,
// "_" and "-". Every identifier the application makes (base 36, "x" suffixes) passes.
bool isSafeIdentifier(const QString& id);

}  // namespace foundation
