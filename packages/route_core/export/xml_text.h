#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"

#include <QByteArray>
#include <QString>

// Byte-level pieces of the writers' pretty-printed XML.
namespace route_core::xml_text {

inline constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Two spaces per level below the root.
inline void indent(QByteArray& out, int level) { out.append(2 * level, ' '); }

// A text as element content: trimmed, white space runs as one space, escaped, and without the
// control characters that XML 1.0 cannot hold.
void appendText(QByteArray& out, const QString& text);

// <tag>text</tag> on its own line at the level.
void appendTextElement(QByteArray& out, int level, const char* tag, const QString& text);

// Room a number written by writeDecimal may take.
inline constexpr int kMaxDecimalText = 340;

// Fixed decimals as writeFixedText writes them, in plain decimal notation at every size (schema
// decimals have no exponent form). `at` must have room for kMaxDecimalText bytes.
char* writeDecimal(char* at, double value, int decimals);
// A GPX longitude with 7 decimals, in the schema's range: -180 up to but not including 180
// (180 is the same meridian as -180, and so is any value one or more turns away).
char* writeGpxLongitude(char* at, double lng);
// Whether a time can be written in the four-digit years a schema's dateTime holds.
bool isWritableTime(const DateTime& time);

// The same, giving the time's UTC fields for writeUtcFields.
bool writableFields(const DateTime& time, DateTime::Fields& fields);
// A writable time's UTC fields as writeUtcTime writes them; returns the end.
char* writeUtcFields(char* at, const DateTime::Fields& fields);

// UTC as 2024-05-01T08:30:00.000Z, with three more digits when the microseconds are not zero.
void appendUtcTime(QByteArray& out, const DateTime& time);
// The same written at `at`, which must have room for 48 bytes; returns the end.
char* writeUtcTime(char* at, const DateTime& time);

}  // namespace route_core::xml_text
