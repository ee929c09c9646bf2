/*
 * Turns doubles into text in two styles: the shortest digits that read back to the same value, and
 * a fixed number of decimals with exact halves rounded away from zero. fixedText finds those
 * halves by spelling out the exact binary value, and hands values of 1e21 and more to numberText.
 * appendFixedText is the quick route for bulk output: it tests for a half with bit arithmetic and
 * falls back to fixedText when it finds one or the input is unusual.
 */
#include "route_core/core/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace route_core {

QString numberText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Negative zero equals zero in a comparison, so only the sign bit tells the two apart.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form, then laid out by the exponent.
    char buf[64];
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
    // 1234.5 arrives as "1.2345e+03": digits "12345", k = 5, n = 4, so the point goes after the
    // fourth digit.
    int n = exponent + 1;  // value = 0.digits * 10^n

    std::string out;
    // A whole number: 1e20 has k = 1 and n = 21 and gets twenty zeros plus ".0", while 1e21 has n
    // = 22 and takes the exponent form.
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // 0.00012 has digits "12" and n = -3, so three zeros go in between. 1e-6 (n = -5) still
        // lands here, 1e-7 does not.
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
    if (std::fabs(value) >= 1e21) return numberText(value);
    double magnitude = std::fabs(value);
    // printf rounds the exact binary value correctly but breaks exact ties to even; find those.
    std::vector<char> exact(1200);
    // A double below 1e21 has at most 21 integer digits and 1074 decimals, so 1100 decimals show
    // it exactly and fit the buffer.
    std::snprintf(exact.data(), exact.size(), "%.1100f", magnitude);
    std::string full(exact.data());
    auto point = full.find('.');
    std::string tail = full.substr(point + 1 + decimals);
    // 0.125 at two decimals leaves "5000..." and is a tie. 2.675 is stored slightly lower, leaves
    // "4999..." and goes to printf.
    bool tie = !tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos;
    std::string text;
    if (tie) {
        // Round the exact value up in magnitude: truncate, then add one unit in the last place.
        std::string kept = full.substr(0, point + 1 + decimals);
        // With no decimals the cut still ends in the point: 2.5 gives "2.", then "2", then "3".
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
        // The carry ran through every digit: 9.5 at no decimals turns "9" into "0" and then "10".
        if (i < 0) kept.insert(kept.begin(), '1');
        text = kept;
    } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, magnitude);
        text = buf;
    }
    bool negative = std::signbit(value) && value != 0;
    if (negative) text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

void appendFixedText(QByteArray& out, double value, int decimals) {
    // Past this check the text has at most a sign, 21 digits, a point and 20 decimals, 43
    // characters, which bounds the stack buffer below.
    if (!std::isfinite(value) || std::fabs(value) >= 1e21 || decimals > 20) {
        out.append(fixedText(value, decimals).toLatin1());
        return;
    }
    if (value == 0) value = 0.0;  // no "-0.000"
    // printf-style rounding breaks exact ties to even, fixedText away from zero. A tie at d
    // decimals is a value whose reduced binary fraction has exactly 2^(d+1) as denominator.
    int exponent = 0;
    double mantissa = std::frexp(std::fabs(value), &exponent);
    auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    if (bits != 0) {
        // Trailing zero bits cancel against the denominator. 0.125 has mantissa 0.5 and exponent
        // -2, so 52 zero bits and a power of 3: a tie at two decimals.
        int denominatorPower = -(exponent - 53 + std::countr_zero(bits));
        if (denominatorPower == decimals + 1) {
            out.append(fixedText(value, decimals).toLatin1());
            return;
        }
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, static_cast<qsizetype>(res.ptr - buf));
}

QString intText(long long value) { return QString::number(value); }

std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace route_core
