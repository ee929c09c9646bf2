/*
 * Turns numbers into display text and passes it through wrap, which adds the isolating marks only
 * while gRtl is set. The flag is read at the moment of formatting, so a text made before setRtl
 * keeps its old form until it is built again. name and isolated bypass wrap because they take the
 * direction from the text's own first strong character.
 */
#include "ui/format/fmt.h"

#include "foundation/core/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ui {
namespace {

bool gRtl = false;

QString twoDigits(std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// The nearest whole number as text; values that have none (NaN, infinities) keep their own text.
QString wholeText(double value) {
    if (!std::isfinite(value)) return foundation::fixedText(value, 0);
    return QString::number(foundation::roundHalfAway(value));
}

}  // namespace

bool Fmt::rtl() { return gRtl; }
void Fmt::setRtl(bool value) { gRtl = value; }

QString Fmt::wrap(QString text) {
    if (!gRtl) return text;
    return QChar(kLri) + text + QChar(kPdi);
}

QString Fmt::km(double metres) { return wrap(foundation::fixedText(metres / 1000.0, 1) + QStringLiteral(" km")); }

QString Fmt::kmValue(double metres) { return wrap(foundation::fixedText(metres / 1000.0, 1)); }

QString Fmt::meters(double metres) { return wrap(wholeText(metres) + QStringLiteral(" m")); }

QString Fmt::latLng(double latitude, double longitude) {
    return wrap(foundation::fixedText(latitude, 5) + QStringLiteral(", ") + foundation::fixedText(longitude, 5));
}

QString Fmt::coord(double degrees) { return wrap(foundation::fixedText(degrees, 5)); }

QString Fmt::bearing(double degrees) {
    if (!std::isfinite(degrees)) return wrap(wholeText(degrees) + QStringLiteral("°"));
    // Rounding comes before the remainder, so 359.6 becomes 360 and then 0. The remainder keeps
    // the sign in C++, so -10 stays -10 and needs the 360 added below.
    std::int64_t whole = foundation::roundHalfAway(degrees) % 360;
    if (whole < 0) whole += 360;
    return wrap(QString::number(whole) + QStringLiteral("°"));
}

QString Fmt::clock(foundation::Micros duration) {
    // The fraction is cut towards zero before the sign is dropped: -61.9 s becomes 61 and reads
    // "01:01".
    std::int64_t s = std::llabs(duration.count() / 1000000);
    std::int64_t hours = s / 3600;
    std::int64_t minutes = (s % 3600) / 60;
    std::int64_t seconds = s % 60;
    // Hours are neither padded nor limited to a day: 3725 s gives "1:02:05" and 90000 s gives
    // "25:00:00".
    QString text = hours == 0 ? twoDigits(minutes) + u':' + twoDigits(seconds)
                              : QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
    return wrap(text);
}

QString Fmt::speed(double kmPerHour) {
    // Only exactly whole speeds lose the decimal, so 7.04 still shows as "7.0 km/h". The bound
    // keeps the cast below inside the 64-bit range, which ends near 9.22e18.
    bool whole = std::isfinite(kmPerHour) && std::trunc(kmPerHour) == kmPerHour && std::fabs(kmPerHour) < 9.0e18;
    QString digits =
        whole ? QString::number(static_cast<std::int64_t>(kmPerHour)) : foundation::fixedText(kmPerHour, 1);
    return wrap(digits + QStringLiteral(" km/h"));
}

QString Fmt::ltrText(const QString& text) { return wrap(text); }

QString Fmt::name(const QString& text) {
    if (!gRtl || text.isEmpty()) return text;
    return QChar(kFsi) + text + QChar(kPdi);
}

QString Fmt::isolated(const QString& text) {
    // An empty text gets no marks, so a later isEmpty check on the result still holds.
    if (text.isEmpty()) return text;
    return QChar(kFsi) + text + QChar(kPdi);
}

}  // namespace ui
