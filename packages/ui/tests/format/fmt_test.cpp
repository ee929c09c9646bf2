/*
 * Checks the formatting of distances, coordinates, bearings, speeds and durations, as plain text
 * and with the right-to-left flag on, where results come wrapped in Unicode isolate characters.
 * The flag is shared by the whole process, so the fixture clears it before and after each test.
 * The last two tests build real widgets, which need a living QApplication, and follow how a layout
 * direction reaches the flag and a child widget.
 */
#include "ui/format/fmt.h"
#include "ui/format/fmt_direction.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;
using foundation::Micros;
using ui::Fmt;

// Restores the process-wide flag whatever a test set.
class FmtTest : public ::testing::Test {
protected:
    void SetUp() override { Fmt::setRtl(false); }
    void TearDown() override { Fmt::setRtl(false); }
};

// The left-to-right isolate, the first-strong isolate and the character that closes either. They
// are invisible when printed, so the names keep the expectations readable.
const QString kLri = QString(QChar(0x2066));
const QString kFsi = QString(QChar(0x2068));
const QString kPdi = QString(QChar(0x2069));

TEST_F(FmtTest, NumbersUseAsciiDigitsFixedDecimalsAndHalvesAwayFromZero) {
    struct Case {
        QString actual;
        QString expected;
    };
    // The bearings show that wrapping must still hold after rounding: 359.6 rounds to 360 and has
    // to appear as 0°. The halves 2.5 and 7.25 are exact in binary, so they are real ties. Speed
    // drops a zero decimal, distance in km keeps it.
    const Case cases[] = {
        {Fmt::km(12345), "12.3 km"},
        {Fmt::km(0), "0.0 km"},
        {Fmt::km(1250), "1.3 km"},  // 1.25 exactly: a tie, away from zero
        {Fmt::km(-1250), "-1.3 km"},
        {Fmt::kmValue(1234), "1.2"},
        {Fmt::meters(2.5), "3 m"},
        {Fmt::meters(-2.5), "-3 m"},
        {Fmt::meters(2.4999), "2 m"},
        {Fmt::latLng(35.7, 51.4), "35.70000, 51.40000"},
        {Fmt::latLng(-33.868820, 151.209296), "-33.86882, 151.20930"},
        {Fmt::coord(51.123456), "51.12346"},
        {Fmt::bearing(359.6), "0°"},
        {Fmt::bearing(-0.4), "0°"},
        {Fmt::bearing(-10), "350°"},
        {Fmt::bearing(719.5), "0°"},
        {Fmt::bearing(45.5), "46°"},
        {Fmt::speed(5), "5 km/h"},
        {Fmt::speed(7.5), "7.5 km/h"},
        {Fmt::speed(7.25), "7.3 km/h"},
        {Fmt::speed(0), "0 km/h"},
        {Fmt::ltrText("KML"), "KML"},
        {Fmt::name("Morning walk"), "Morning walk"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST_F(FmtTest, ClockWritesAbsoluteWholeSecondsAsMinutesOrHours) {
    struct Case {
        Micros duration;
        const char* expected;
    };
    // The sign is dropped, and a fraction is cut, not rounded: 59 min 59.9 s stays 59:59 and does
    // not become 1:00:00. Minutes are padded to two digits, hours are not.
    const Case cases[] = {
        {-75s, "01:15"},
        {3600s, "1:00:00"},
        {59min + 59900ms, "59:59"},
        {100h, "100:00:00"},
        {0s, "00:00"},
        {Micros(-999999), "00:00"},  // truncated toward zero, not floored
        {1h + 2min + 3s, "1:02:03"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt::clock(c.duration), c.expected) << c.expected;
}

TEST_F(FmtTest, RightToLeftIsolatesEveryResultAndNamesFirstStrong) {
    Fmt::setRtl(true);
    EXPECT_EQ(Fmt::km(1500), kLri + "1.5 km" + kPdi);
    EXPECT_EQ(Fmt::kmValue(1500), kLri + "1.5" + kPdi);
    EXPECT_EQ(Fmt::meters(12), kLri + "12 m" + kPdi);
    EXPECT_EQ(Fmt::latLng(1, 2), kLri + "1.00000, 2.00000" + kPdi);
    EXPECT_EQ(Fmt::coord(1), kLri + "1.00000" + kPdi);
    EXPECT_EQ(Fmt::bearing(-10), kLri + "350°" + kPdi);
    EXPECT_EQ(Fmt::clock(75s), kLri + "01:15" + kPdi);
    EXPECT_EQ(Fmt::speed(5), kLri + "5 km/h" + kPdi);
    EXPECT_EQ(Fmt::ltrText("GPX"), kLri + "GPX" + kPdi);
    // A name can be in either script, so its own first strong letter sets the direction, unlike
    // the numbers above, which are forced left to right.
    EXPECT_EQ(Fmt::name("مسیر صبح"), kFsi + "مسیر صبح" + kPdi);
    // No isolates are put around an empty name, so the result stays empty.
    EXPECT_EQ(Fmt::name(""), "");
    Fmt::setRtl(false);
    EXPECT_EQ(Fmt::km(1500), "1.5 km");
}

TEST_F(FmtTest, NumbersWithoutAWholeValueDoNotCrash) {
    // Converting NaN or infinity to an integer is undefined in C++, so it must not reach such a
    // conversion. The test asks for some text, not a particular one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Fmt::meters(nan).isEmpty());
    EXPECT_FALSE(Fmt::bearing(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_FALSE(Fmt::speed(nan).isEmpty());
}

TEST_F(FmtTest, DirectionWrapperRecordsTheDirectionItInherits) {
    QWidget root;
    root.setLayoutDirection(Qt::RightToLeft);
    auto* direction = new ui::FmtDirection(nullptr, &root);
    // The root was right-to-left before the wrapper was made, so construction alone has to set the
    // flag.
    EXPECT_TRUE(Fmt::rtl());
    // A change of direction above reaches the flag before the page rebuilds.
    root.setLayoutDirection(Qt::LeftToRight);
    // Lets any event posted by the change arrive before the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(Fmt::rtl());
    root.setLayoutDirection(Qt::RightToLeft);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Fmt::rtl());
    // The text is formatted here, while the flag is on, and so carries the isolates.
    direction->setChild(new QLabel(Fmt::km(1000)));
    EXPECT_EQ(static_cast<QLabel*>(direction->child())->text(), kLri + "1.0 km" + kPdi);
}

TEST_F(FmtTest, LtrForcesItsChildLeftToRight) {
    QWidget root;
    root.setLayoutDirection(Qt::RightToLeft);
    auto* label = new QLabel("x");
    auto* ltr = new ui::Ltr(label, &root);
    EXPECT_EQ(ltr->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
}

}  // namespace
