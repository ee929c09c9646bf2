/*
 * Tests number formatting: the shortest text that reads back as the same double, a fixed count of
 * decimals, and the appending form of the latter. The appending form is checked against fixedText
 * itself, so the hand-written rows for fixedText support both.
 */
#include "foundation/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace foundation;

// Whole numbers get ".0" and negative zero keeps its sign. Exponents begin at 1e21 and below
// 0.000001: 1e20 is written out in full, 1e-7 is not.
TEST(NumberText, ShortestRoundTripWithPointOnWholeNumbers) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {52, "52.0"},
        {60, "60.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {1e20, "100000000000000000000.0"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {0.000001, "0.000001"},
        {0.1, "0.1"},
        {52.5, "52.5"},
        {-3.25, "-3.25"},
        {123456.789, "123456.789"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.value).toStdString(), c.text) << c.text;
}

// 2.5 and 0.125 are exact in binary, so they are true ties and go away from zero. 1.005 is stored
// slightly below its written value, so it is no tie and gives 1.00. A negative value rounded to
// nothing keeps its minus.
TEST(NumberText, FixedDecimalsRoundExactTiesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {1.005, 2, "1.00"},
        {12.3456789012, 7, "12.3456789"},
        {-0.00000004, 7, "-0.0000000"},
        {9.99, 1, "10.0"},
        {0.0, 3, "0.000"},
        {35.12345675, 7, "35.1234568"},
        {100.0, 1, "100.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedText(c.value, c.decimals).toStdString(), c.text) << c.value << " " << c.decimals;
}

TEST(NumberText, AppendedFixedTextMatchesFixedTextIncludingTies) {
    std::vector<std::pair<double, int>> values = {
        {0.00390625, 7},
        {-0.00390625, 7},
        {35.00390625, 7},
        {0.25, 1},
        {0.75, 1},
        {-0.25, 1},
        {1.05, 1},
        {2.5, 0},
        {-0.0, 7},
        {0.0, 1},
        {1e21, 7},
        {std::nan(""), 7},
        {std::numeric_limits<double>::infinity(), 1},
        {-0.00000004, 7},
        {179.99999995, 7},
    };
    // A fixed sequence of ordinary coordinates and altitudes.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned overflow wraps by definition, so the sequence is the same on each run and
        // platform.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, as many as a double holds exactly, so `unit` lies from 0 up to
        // but not including 1.
        double unit = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
        values.push_back({unit * 360 - 180, 7});
        values.push_back({unit * 9000 - 500, 1});
        // Multiples of 1/256 make exact ties: 1/256 is 0.00390625, and each odd multiple has an
        // eighth decimal of 5, right where seven decimals are cut.
        values.push_back({std::round(unit * 1e9) / 256.0, 7});
    }
    for (const auto& [value, decimals] : values) {
        // The leading x shows that the text is added after what the array already holds.
        QByteArray out("x");
        appendFixedText(out, value, decimals);
        ASSERT_EQ(out, "x" + fixedText(value, decimals).toLatin1()) << value << " " << decimals;
    }
}
