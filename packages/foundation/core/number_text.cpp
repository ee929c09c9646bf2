/*
 * Turns numbers into text in two styles: the shortest digits that read back as the same double,
 * and a fixed number of decimals with exact ties rounded away from zero. The fixed style has a
 * quick integer route in writeFixedText, which hands values outside its range to the slower
 * fixedText. That one works on the full decimal expansion and passes very large values on to
 * numberText. appendFixedText picks a stack buffer or a growing array by the number of decimals.
 */
#include "foundation/core/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace foundation {

QString numberText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is handled apart to keep its sign, and the result always carries ".0".
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form, then laid out by the exponent.
    char buf[64];
    // 150 gives "1.5e+02", hence digits "15", k = 2 and n = 3.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    int exponent = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    int k = static_cast<int>(digits.size());
    int n = exponent + 1;  // value = 0.digits * 10^n

    std::string out;
    // Whole numbers up to 21 digits are padded with zeros: 150 becomes "15" + "0" + ".0". 1e21 has
    // n = 22 and falls through to the exponent form, "1e+21".
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // Small values stay plain down to 0.000001, where n is -5; 1e-7 has n = -6 and prints as
        // "1e-7".
        out = "0." + std::string(-n, '0') + digits;
    } else {
        int e = n - 1;
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += e >= 0 ? "+" : "-";
        out += std::to_string(std::abs(e));
    }
    if (negative) out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

QString fixedText(double value, int decimals) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // From here on `decimals` is ignored and the exponent form is returned.
    if (std::fabs(value) >= 1e21) return numberText(value);
    double magnitude = std::fabs(value);
    // printf rounds the exact binary value correctly but breaks exact ties to even; find those.
    std::vector<char> exact(1200);
    // No double needs more than 1074 decimals, so this is the exact value with no rounding. With
    // at most 21 whole digits it fits the buffer.
    std::snprintf(exact.data(), exact.size(), "%.1100f", magnitude);
    std::string full(exact.data());
    auto point = full.find('.');
    std::string tail = full.substr(point + 1 + decimals);
    // A tie is a 5 followed only by zeros. 0.125 at two decimals is one; 1.005 is not, because its
    // binary value lies slightly below, and it prints as "1.00".
    bool tie = !tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos;
    std::string text;
    if (tie) {
        // Round the exact value up in magnitude: truncate, then add one unit in the last place.
        std::string kept = full.substr(0, point + 1 + decimals);
        // With no decimals the kept text ends in the point, which must not be printed.
        if (decimals == 0) kept.pop_back();
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[i] == '.') continue;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
        }
        // The carry ran past the first digit: 9.5 at no decimals keeps "9", turns it into "0" and
        // becomes "10".
        if (i < 0) kept.insert(kept.begin(), '1');
        text = kept;
    } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, magnitude);
        text = buf;
    }
    // The sign comes from the value, not from the rounded text, so -0.001 at two decimals gives
    // "-0.00" while negative zero prints without a sign.
    bool negative = std::signbit(value) && value != 0;
    if (negative) text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

// Writes at `at` without a terminating zero and returns the position after the last character. The
// caller must provide enough room.
char* writeFixedText(char* at, double value, int decimals) {
    auto slow = [&] {
        QByteArray text = fixedText(value, decimals).toLatin1();
        std::memcpy(at, text.constData(), static_cast<size_t>(text.size()));
        return at + text.size();
    };
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // Infinity and NaN must leave before the cast to an integer, and the table of powers ends at
    // nine decimals.
    if (!std::isfinite(value) || decimals < 0 || decimals > 9) return slow();
    const double magnitude = std::fabs(value);
    const double scale = kPow10[decimals];
    const double p = magnitude * scale;
    // The limit lies just under 2^52, so p can still hold a half and its whole part is exact.
    if (!(p < 4.5e15)) return slow();
    // The exact product is p plus a rounding error far below 1e-6; only near a tie does that
    // error decide, and then it is computed exactly. Exact ties go away from zero.
    auto units = static_cast<std::uint64_t>(p);
    const double fraction = p - static_cast<double>(units);  // exact
    if (fraction > 0.500001) {
        ++units;
    } else if (fraction >= 0.499999) {
        // fma recovers what the multiplication rounded off. 1.45 at one decimal gives p = 14.5 but
        // a negative error, so it stays 14 and prints "1.4"; 0.125 at two decimals gives 12.5 with
        // no error and rounds up to 13.
        const double error = std::fma(magnitude, scale, -p);
        const double d = fraction - 0.5;  // exact (Sterbenz); a multiple of p's ulp, larger than the error
        if (d > 0 || (d == 0 && error >= 0)) ++units;
    }
    if (std::signbit(value) && value != 0) *at++ = '-';
    // Two digits at a time from the end, then the whole part, the point and the decimals.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[24];
    char* d = digits + sizeof digits;
    // Fills the buffer from its end: 1234 writes "34", leaving 12 for the step below.
    while (units >= 100) {
        const auto pair = static_cast<size_t>(units % 100) * 2;
        units /= 100;
        d -= 2;
        std::memcpy(d, kPairs + pair, 2);
    }
    if (units >= 10) {
        d -= 2;
        std::memcpy(d, kPairs + static_cast<size_t>(units) * 2, 2);
    } else {
        *--d = static_cast<char>('0' + units);
    }
    auto n = static_cast<int>(digits + sizeof digits - d);
    // Guarantees one digit before the point: 0.05 at two decimals has units 5, is padded to "005"
    // and prints as "0.05".
    while (n < decimals + 1) {
        *--d = '0';
        ++n;
    }
    const int whole = n - decimals;
    std::memcpy(at, d, static_cast<size_t>(whole));
    at += whole;
    if (decimals > 0) {
        *at++ = '.';
        std::memcpy(at, d + whole, static_cast<size_t>(decimals));
        at += decimals;
    }
    return at;
}

void appendFixedText(QByteArray& out, double value, int decimals) {
    char buf[64];
    // Up to 20 decimals the longest result is 43 characters: a sign, 21 whole digits, the point
    // and 20 decimals. Longer ones go through a growing array instead of the stack buffer.
    if (decimals > 20) {
        out.append(fixedText(value, decimals).toLatin1());
        return;
    }
    char* end = writeFixedText(buf, value, decimals);
    out.append(buf, static_cast<qsizetype>(end - buf));
}

QString intText(long long value) { return QString::number(value); }

// 2.5 gives 3 and -2.5 gives -3, whatever the current rounding mode. The rounded value must fit in
// 64 bits, otherwise the result is unspecified.
std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace foundation
