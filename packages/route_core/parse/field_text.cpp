#include "route_core/parse/field_text.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace route_core::parse {

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

QString trimmedText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed();
}

namespace {
// Plain decimals of up to 15 digits are exact as an integer over a power of ten, and one
// division of two exact doubles rounds correctly: the common case needs no general reader.
std::optional<double> plainDecimal(std::string_view s) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = s.data();
    const char* const end = p + s.size();
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    // Past 19 digits the sum wraps, but then the count refuses the text anyway.
    std::uint64_t mantissa = 0;
    const char* const whole = p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    long digits = p - whole;
    long fractionDigits = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        while (p < end && static_cast<unsigned>(*p - '0') < 10)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        fractionDigits = p - fraction;
        digits += fractionDigits;
    }
    if (p != end || digits == 0 || digits > 15) return std::nullopt;
    double value = static_cast<double>(mantissa) / kPow10[fractionDigits];
    return negative ? -value : value;
}
}  // namespace

std::optional<double> parseNumber(std::string_view s) {
    if (auto fast = plainDecimal(s)) return fast;
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    if (auto fast = plainDecimal(s)) return fast;
    if (s[0] == '+') {
        s.remove_prefix(1);
        if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range reads as infinity or zero, as a decimal reader gives it.
        bool negative = s[0] == '-';
        size_t e = s.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<DateTime> parseTime(std::string_view s) {
    // The date reader trims the usual white space itself.
    if (!s.empty() && (s.front() == '\f' || s.front() == '\v' || s.back() == '\f' || s.back() == '\v')) s = trimmed(s);
    return DateTime::parseIso8601(s);
}

std::optional<long long> parseWholeSeconds(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    // Seconds are kept in microseconds; more than that holds is no pause anyone meant.
    if (value > std::numeric_limits<long long>::max() / 1'000'000) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace route_core::parse
