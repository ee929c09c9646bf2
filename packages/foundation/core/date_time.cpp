/*
 * Turns moments, kept as microseconds since 1970 with a flag for UTC or local reading, into
 * calendar fields and ISO 8601 text and back. Calendar input goes through wallMicros, which counts
 * the reading as if it were UTC; local input then passes localWallToUtc to take off the system
 * zone's offset, and fields() adds that offset again before splitting. The flag chooses the clock
 * a moment is read on, not the moment itself. floorDiv keeps times before 1970 in the right day
 * and millisecond.
 */
#include "foundation/core/date_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

namespace foundation {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400LL * kMicrosPerSecond;

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The counting year starts in March, so January and February belong to the year before and a
    // leap day comes last.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself y is 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 -
    // 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same March-based year. Day 0 gives era 4, doe 135080,
// yoe 369, doy 306 and mp 10, which is January 1; the last line then moves the year from 1969 on
// to 1970.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365; otherwise the last days of a
    // cycle would count as an extra year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// C++ division cuts towards zero, which would put -1 microsecond in millisecond 0; this gives -1.
// A remainder with differing signs is what calls for the step down.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Microseconds of a wall-clock reading taken as if it were UTC, months and days carrying over.
std::int64_t wallMicros(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
                        std::int64_t second, std::int64_t micro) {
    std::int64_t m0 = month - 1;
    // Month 14 of 2023 has m0 13 and becomes February 2024; month 0 has m0 -1 and becomes December
    // of the year before.
    year += floorDiv(m0, 12);
    m0 -= floorDiv(m0, 12) * 12;
    // Days are added to the first of the month, so 2024-02-30 becomes March 1 and day 0 the last
    // day of the month before.
    std::int64_t days = daysFromCivil(year, static_cast<unsigned>(m0 + 1), 1) + (day - 1);
    return days * kMicrosPerDay + ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond + micro;
}

// The UTC moment whose local wall clock reads `wall` (microseconds as if UTC).
std::int64_t localWallToUtc(std::int64_t wall) {
    // The offset depends on the UTC moment being sought, so it is read twice: first as if the wall
    // time were UTC, then at the moment that gives. Where clocks go from +1 to +2 at 01:00 UTC,
    // wall 01:30 first reads +2 and guesses 23:30 the day before; there the offset is +1, and the
    // result is 00:30 UTC.
    std::int64_t guess = wall - localOffsetSeconds(wall) * kMicrosPerSecond;
    std::int64_t offset = localOffsetSeconds(guess);
    return wall - offset * kMicrosPerSecond;
}

}  // namespace

std::int64_t localOffsetSeconds(std::int64_t microsSinceEpoch) {
    QDateTime t = QDateTime::fromMSecsSinceEpoch(floorDiv(microsSinceEpoch, 1000), QTimeZone::systemTimeZone());
    return t.offsetFromUtc();
}

DateTime DateTime::now() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    return DateTime(micros, false);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int micro) {
    return DateTime(localWallToUtc(wallMicros(year, month, day, hour, minute, second, micro)), false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int micro) {
    return DateTime(wallMicros(year, month, day, hour, minute, second, micro), true);
}

std::int64_t DateTime::millisSinceEpoch() const { return floorDiv(micros_, 1000); }

DateTime::Fields DateTime::fields() const {
    std::int64_t wall = utc_ ? micros_ : micros_ + localOffsetSeconds(micros_) * kMicrosPerSecond;
    std::int64_t days = floorDiv(wall, kMicrosPerDay);
    // Never negative, as days is rounded down: -1 microsecond is day -1 at 23:59:59.999999. The
    // divisions below rely on this.
    std::int64_t inDay = wall - days * kMicrosPerDay;
    Fields f{};
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(inDay / (3600 * kMicrosPerSecond));
    f.minute = static_cast<int>(inDay / (60 * kMicrosPerSecond) % 60);
    f.second = static_cast<int>(inDay / kMicrosPerSecond % 60);
    f.millisecond = static_cast<int>(inDay / 1000 % 1000);
    f.microsecond = static_cast<int>(inDay % 1000);
    // 1970-01-01 was a Thursday.
    f.weekday = static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
    return f;
}

QString DateTime::toIso8601() const {
    Fields f = fields();
    char buf[64];
    int year = f.year;
    if (year >= 0 && year <= 9999) {
        std::snprintf(buf, sizeof buf, "%04d", year);
    } else {
        // A sign and six digits, as in +012024, the form parseIso8601 expects of a signed year.
        std::snprintf(buf, sizeof buf, "%+07d", year);
    }
    QString text = QString::fromLatin1(buf);
    std::snprintf(buf, sizeof buf, "-%02d-%02dT%02d:%02d:%02d.%03d", f.month, f.day, f.hour, f.minute, f.second,
                  f.millisecond);
    text += QString::fromLatin1(buf);
    // These digits follow the milliseconds directly, making a six-digit fraction; when zero, three
    // digits are enough.
    if (f.microsecond != 0) {
        std::snprintf(buf, sizeof buf, "%03d", f.microsecond);
        text += QString::fromLatin1(buf);
    }
    // A local time carries no mark, so reading the text back takes it in the system zone of that
    // time.
    if (utc_) text += QLatin1Char('Z');
    return text;
}

std::optional<DateTime> DateTime::parseIso8601(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return parseIso8601(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::optional<DateTime> DateTime::parseIso8601(std::string_view s) {
    // Hand-written: general date parsers are the slow part of reading big track files.
    size_t i = 0;
    const size_t n = s.size();
    // Testing against n is enough even after the trimming below, since only white space lies
    // between limit and n.
    auto isDigit = [&](size_t at) { return at < n && s[at] >= '0' && s[at] <= '9'; };
    // Takes exactly `count` digits. On failure i may already have moved, so callers give up at
    // once.
    auto digits = [&](size_t count, std::int64_t& out) {
        out = 0;
        for (size_t k = 0; k < count; ++k) {
            if (!isDigit(i)) return false;
            out = out * 10 + (s[i] - '0');
            ++i;
        }
        return true;
    };
    // The form track files nearly always hold, 2024-05-01T08:00:00Z with or without a fraction,
    // read in one go; anything else, even a slip in it, is left to the reading below.
    if (n >= 20 && s[n - 1] == 'Z' && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' && s[16] == ':' &&
        (n == 20 || (n > 21 && s[19] == '.'))) {
        static constexpr unsigned char kDigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
        unsigned v[14];
        bool ok = true;
        for (int k = 0; k < 14; ++k) {
            // Characters below '0' wrap to huge unsigned values, so one comparison with 10 rejects
            // everything but digits.
            v[k] = static_cast<unsigned>(s[kDigitAt[k]]) - '0';
            ok = ok && v[k] < 10;
        }
        std::int64_t frac = 0;
        int count = 0, roundDigit = -1;
        // Runs from after the point to before the Z, and not at all when n is 20. Six digits are
        // kept, the seventh only rounds, and later ones are just checked.
        for (size_t k = 20; ok && k + 1 < n; ++k, ++count) {
            const unsigned d = static_cast<unsigned>(s[k]) - '0';
            if (d >= 10) ok = false;
            else if (count < 6) frac = frac * 10 + d;
            else if (count == 6) roundDigit = static_cast<int>(d);
        }
        const std::int64_t year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], month = v[4] * 10 + v[5],
                           day = v[6] * 10 + v[7], hour = v[8] * 10 + v[9], minute = v[10] * 10 + v[11],
                           second = v[12] * 10 + v[13];
        if (ok && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 24 && minute <= 59 && second <= 59) {
            for (int k = count; k < 6; ++k) frac *= 10;
            // May reach 1000000, as .9999995 does; wallMicros then carries it into the next
            // second.
            if (roundDigit >= 5) ++frac;
            return DateTime(wallMicros(year, month, day, hour, minute, second, frac), true);
        }
    }
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    size_t end = n;
    while (end > i && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
    if (i >= end) return std::nullopt;
    const size_t limit = end;
    // Reads as '\0' past the end, so the character tests below need no bounds check of their own.
    auto at = [&](size_t k) { return k < limit ? s[k] : '\0'; };

    int sign = 1;
    std::int64_t year = 0;
    if (at(i) == '+' || at(i) == '-') {
        sign = at(i) == '-' ? -1 : 1;
        ++i;
        if (!digits(6, year)) return std::nullopt;
    } else if (!digits(4, year)) {
        return std::nullopt;
    }
    year *= sign;
    // The first separator settles the form: 2024-05-01 and 20240501 are read, 2024-0501 is
    // refused.
    bool dashes = at(i) == '-';
    if (dashes) ++i;
    std::int64_t month = 0, day = 0;
    if (!digits(2, month)) return std::nullopt;
    if (dashes) {
        if (at(i) != '-') return std::nullopt;
        ++i;
    }
    if (!digits(2, day)) return std::nullopt;

    std::int64_t hour = 0, minute = 0, second = 0, micro = 0;
    bool hasZone = false;
    std::int64_t offsetMinutes = 0;
    // A date alone is midnight, and having no zone it is taken as local time.
    if (i < limit) {
        if (at(i) != 'T' && at(i) != 't' && at(i) != ' ') return std::nullopt;
        ++i;
        if (!digits(2, hour)) return std::nullopt;
        bool colons = at(i) == ':';
        if (colons) ++i;
        if (isDigit(i) && i < limit) {
            if (!digits(2, minute)) return std::nullopt;
            if (colons ? at(i) == ':' : isDigit(i) && i < limit) {
                if (colons) ++i;
                if (!digits(2, second)) return std::nullopt;
                if ((at(i) == '.' || at(i) == ',') && i < limit) {
                    ++i;
                    if (!(isDigit(i) && i < limit)) return std::nullopt;
                    std::int64_t frac = 0;
                    int count = 0;
                    int roundDigit = -1;
                    while (i < limit && isDigit(i)) {
                        if (count < 6) {
                            frac = frac * 10 + (s[i] - '0');
                        } else if (count == 6) {
                            roundDigit = s[i] - '0';
                        }
                        ++count;
                        ++i;
                    }
                    // Pads a short fraction to microseconds: .5 becomes 500000.
                    for (int k = count; k < 6; ++k) frac *= 10;
                    if (roundDigit >= 5) ++frac;
                    micro = frac;
                }
            }
        } else if (colons) {
            // A colon after the hour must be followed by minutes, whereas an hour alone is
            // accepted.
            return std::nullopt;
        }
        if (i < limit) {
            char z = at(i);
            if (z == 'Z' || z == 'z') {
                hasZone = true;
                ++i;
            } else if (z == '+' || z == '-') {
                hasZone = true;
                int zs = z == '-' ? -1 : 1;
                ++i;
                std::int64_t oh = 0, om = 0;
                if (!digits(2, oh)) return std::nullopt;
                if (at(i) == ':' && i < limit) ++i;
                if (i < limit && !digits(2, om)) return std::nullopt;
                offsetMinutes = zs * (oh * 60 + om);
            }
        }
    }
    // Whatever no step above consumed, such as text after the zone, makes the whole input invalid.
    if (i != limit) return std::nullopt;
    // Day 31 passes for every month and hour 24 for every day; wallMicros carries them over, so
    // 2024-04-31 becomes May 1 and 24:00 the next midnight.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59) return std::nullopt;
    std::int64_t wall = wallMicros(year, month, day, hour, minute, second, micro);
    // The offset is how far the written clock is ahead of UTC, so it is taken off: 10:00+02:00 is
    // stored as 08:00 UTC, and the offset itself is not kept.
    if (hasZone) return DateTime(wall - offsetMinutes * 60 * kMicrosPerSecond, true);
    return DateTime(localWallToUtc(wall), false);
}

// Rounds to the nearest microsecond, since a decimal fraction held in a double may lie just below
// the whole number meant.
Micros secondsToMicros(double seconds) { return Micros(std::llround(seconds * 1e6)); }

}  // namespace foundation
