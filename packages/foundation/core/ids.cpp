/*
 * Writes signed 64-bit integers in base 36 and checks identifiers against a small ASCII alphabet
 * and a length limit.
 */
#include "foundation/core/ids.h"

#include <algorithm>
#include <string>

namespace foundation {

QString toBase36(std::int64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value == 0) return QStringLiteral("0");
    bool negative = value < 0;
    // Work in unsigned so the most negative value does not overflow.
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out;
    // Digits come out lowest first and the sign last, so the reverse puts both right: -71 collects
    // "z", "1", "-" and becomes "-1z". Zero would never enter this loop, hence the early return.
    while (v > 0) {
        out += kDigits[v % 36];
        v /= 36;
    }
    if (negative) out += '-';
    std::reverse(out.begin(), out.end());
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

bool isSafeIdentifier(const QString& id) {
    if (id.isEmpty() || id.size() > 128) return false;
    for (QChar c : id) {
        // Plain ASCII ranges, so accented letters, dots, spaces and path separators all fail.
        const char16_t u = c.unicode();
        const bool ok =
            (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace foundation
