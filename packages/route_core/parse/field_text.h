#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"

#include <QString>

#include <optional>
#include <string_view>

// The texts of the readers' fields: numbers, times, pauses and names.
namespace route_core::parse {

// ASCII white space as XML and the number texts know it.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
std::string_view trimmed(std::string_view s);
// Trimmed the way names are: Unicode white space, as a QString; empty stays empty.
QString trimmedText(std::string_view s);

// A decimal floating-point number with white space around it allowed; none for anything else.
std::optional<double> parseNumber(std::string_view s);
// An ISO-8601 date and time; none when it does not read.
std::optional<DateTime> parseTime(std::string_view s);
// A whole number of seconds, sign allowed; none for fractions, other text and absurd sizes.
std::optional<long long> parseWholeSeconds(std::string_view s);

}  // namespace route_core::parse
