/*
 * Pins down how dates are read from ISO 8601 text and printed back, when two of them are equal,
 * and how numbers become base 36 text. Moments are compared as whole microseconds since 1970, so
 * each accepted spelling is checked exactly.
 */
#include "foundation/core/date_time.h"
#include "foundation/core/ids.h"

#include <gtest/gtest.h>

using namespace foundation;

// Most rows spell 08:30 UTC in another way: 12:00 at +03:30 is 08:30, with or without the colon in
// the offset. A seventh fraction digit is rounded, so .1234567 gives 123457 microseconds.
// Surrounding spaces and a small z are accepted.
TEST(DateTime, ParsesIsoFormsToTheRightMoment) {
    struct Case {
        const char* text;
        std::int64_t utcMicros;
    } cases[] = {
        {"2024-05-01T08:30:00Z", 1714552200000000},
        {"2024-05-01T08:30:00.123456Z", 1714552200123456},
        {"2024-05-01T08:30:00.1234567Z", 1714552200123457},
        {"2024-05-01T12:00:00+03:30", 1714552200000000},
        {"2024-05-01T12:00:00+0330", 1714552200000000},
        {"2024-05-01T08:30:00.5-00:00", 1714552200500000},
        {"20240501T083000Z", 1714552200000000},
        {" 2024-05-01 08:30:00z ", 1714552200000000},
        {"2024-05-01T08:30Z", 1714552200000000},
    };
    for (const auto& c : cases) {
        auto t = DateTime::parseIso8601(QString::fromLatin1(c.text));
        ASSERT_TRUE(t.has_value()) << c.text;
        // A text with an offset also gives a UTC value; the offset itself is not kept.
        EXPECT_TRUE(t->isUtc()) << c.text;
        EXPECT_EQ(t->microsSinceEpoch(), c.utcMicros) << c.text;
    }
}

TEST(DateTime, RejectsTextThatIsNotADate) {
    // Covers a month of 13, text after the zone, slashes, a T with no time and a minute of one
    // digit.
    for (const char* text : {"", "yesterday", "2024-13-01T00:00:00Z", "2024-05-01T08:30:00Zjunk", "2024/05/01",
                             "2024-05-01T", "2024-05-01T08:3"}) {
        EXPECT_FALSE(DateTime::parseIso8601(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST(DateTime, LocalTimeWithoutZoneRoundTrips) {
    auto t = DateTime::parseIso8601(QStringLiteral("2025-03-14T09:26:53.589793"));
    ASSERT_TRUE(t.has_value());
    // Without a zone the text is taken as local time, and prints again without a Z.
    EXPECT_FALSE(t->isUtc());
    EXPECT_EQ(t->toIso8601(), QStringLiteral("2025-03-14T09:26:53.589793"));
    EXPECT_EQ(*t, DateTime::local(2025, 3, 14, 9, 26, 53, 589793));
}

TEST(DateTime, PrintsMillisAlwaysAndMicrosOnlyWhenNotZero) {
    EXPECT_EQ(DateTime::utc(2024, 5, 1, 8, 30).toIso8601(), QStringLiteral("2024-05-01T08:30:00.000Z"));
    EXPECT_EQ(DateTime::utc(2024, 5, 1, 8, 30, 0, 123456).toIso8601(), QStringLiteral("2024-05-01T08:30:00.123456Z"));
    // 120000 microseconds are exactly 120 milliseconds, so three digits are enough.
    EXPECT_EQ(DateTime::utc(2024, 5, 1, 8, 30, 0, 120000).toIso8601(), QStringLiteral("2024-05-01T08:30:00.120Z"));
    // One microsecond before 1970 is a count of -1, so the split into seconds and fraction must
    // round down, not toward zero.
    EXPECT_EQ(DateTime::utc(1969, 12, 31, 23, 59, 59, 999999).toIso8601(),
              QStringLiteral("1969-12-31T23:59:59.999999Z"));
}

TEST(DateTime, EqualityNeedsSameMomentAndZoneFlag) {
    auto utc = DateTime::fromMicrosSinceEpoch(5, true);
    // Holds even where local time is UTC, because the zone flag differs.
    EXPECT_NE(utc, utc.toLocal());
    EXPECT_TRUE(utc.isAtSameMomentAs(utc.toLocal()));
}

TEST(Ids, Base36OfMicroseconds) {
    EXPECT_EQ(toBase36(1700000000000000LL), QStringLiteral("gqll7vatq8"));
    EXPECT_EQ(toBase36(0), QStringLiteral("0"));
    // 35 is the largest single digit in base 36.
    EXPECT_EQ(toBase36(35), QStringLiteral("z"));
}
