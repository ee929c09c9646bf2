#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace foundation {

using Micros = std::chrono::microseconds;

// A moment with microsecond precision and a flag that says whether it is shown in UTC or in
// local time. Two values are equal only when both the moment and the flag agree.
class DateTime {
public:
    constexpr DateTime() = default;
    static DateTime fromMicrosSinceEpoch(std::int64_t micros, bool utc = false) { return DateTime(micros, utc); }
    static DateTime now();
    // The local calendar fields of a moment; out-of-range fields carry over like mktime.
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int micro = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int micro = 0);

    // Reads "2025-03-14T09:26:53.589793", "2025-03-14 09:26:53Z", "2025-03-14T09:26:53+03:30",
    // "20250314T092653", a bare date, and up to any number of fraction digits (extra ones
    // rounded away at microseconds). A zone or "Z" gives a UTC value; none gives local time.
    static std::optional<DateTime> parseIso8601(const QString& text);
    static std::optional<DateTime> parseIso8601(std::string_view text);

    std::int64_t microsSinceEpoch() const { return micros_; }
    std::int64_t millisSinceEpoch() const;
    bool isUtc() const { return utc_; }
    DateTime toUtc() const { return DateTime(micros_, true); }
    DateTime toLocal() const { return DateTime(micros_, false); }
    DateTime add(Micros d) const { return DateTime(micros_ + d.count(), utc_); }
    Micros difference(const DateTime& other) const { return Micros(micros_ - other.micros_); }

    struct Fields {
        int year, month, day, hour, minute, second, millisecond, microsecond;
        int weekday;  // 1 = Monday .. 7 = Sunday
    };
    // Calendar fields in the value's own zone (UTC or local).
    Fields fields() const;

    // "2025-03-14T09:26:53.589" with three more digits only when the microseconds are not zero,
    // and "Z" for UTC values.
    QString toIso8601() const;

    bool isBefore(const DateTime& o) const { return micros_ < o.micros_; }
    bool isAfter(const DateTime& o) const { return micros_ > o.micros_; }
    bool isAtSameMomentAs(const DateTime& o) const { return micros_ == o.micros_; }
    bool operator==(const DateTime&) const = default;

private:
    constexpr DateTime(std::int64_t micros, bool utc) : micros_(micros), utc_(utc) {}
    std::int64_t micros_ = 0;
    bool utc_ = false;
};

// A clock that services read, so tests can fix the time.
using Clock = std::function<DateTime()>;
inline Clock systemClock() {
    return [] { return DateTime::now(); };
}

// Seconds as a double, from a duration in microseconds.
inline double toSeconds(Micros d) { return static_cast<double>(d.count()) / 1e6; }
// The nearest whole microsecond to a number of seconds, halves away from zero.
Micros secondsToMicros(double seconds);

// Local offset from UTC in seconds at the moment given in microseconds since the epoch.
std::int64_t localOffsetSeconds(std::int64_t microsSinceEpoch);

}  // namespace foundation
