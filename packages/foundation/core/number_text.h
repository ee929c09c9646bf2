#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace foundation {

// The shortest text that reads back as the same double, with ".0" on whole numbers and
// exponent form from 1e21 up and below 1e-6: 52 -> "52.0", 1e21 -> "1e+21", 1e-7 -> "1e-7".
QString numberText(double value);

// Fixed decimals, rounded to the nearest with exact ties away from zero: (2.5, 0) -> "3".
QString fixedText(double value, int decimals);

// fixedText appended as Latin-1 bytes, fast enough for writing millions of coordinates.
void appendFixedText(QByteArray& out, double value, int decimals);
// The same written at `at`, which must have room for 48 bytes (decimals up to 20); returns the end.
char* writeFixedText(char* at, double value, int decimals);

// The text of a JSON number as stored: integers without a point, doubles as numberText.
QString intText(long long value);

// Nearest integer, halves away from zero.
std::int64_t roundHalfAway(double value);

}  // namespace foundation
