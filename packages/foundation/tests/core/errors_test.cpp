/*
 * Fixes the exact wording of the error types and the text and type name recovered from an
 * exception pointer. Other code may show or compare these texts, so a change of punctuation counts
 * as a failure.
 */
#include "foundation/core/errors.h"

#include <gtest/gtest.h>

using namespace foundation;

TEST(Errors, TextForms) {
    // The offending value closes the text: a number stands bare, while a string, as in the next
    // check, is quoted.
    EXPECT_EQ(ArgumentError::withInt("points", "A path needs at least two distinct points", 2).toString(),
              QStringLiteral("Invalid argument (points): A path needs at least two distinct points: 2"));
    EXPECT_EQ(ArgumentError::withText("id", "not a route id", "../x").toString(),
              QStringLiteral("Invalid argument (id): not a route id: \"../x\""));
    // The arguments are value, lowest, highest and name; both ends belong to the range, so 7 fails
    // 0..5.
    EXPECT_EQ(RangeError::range(7, 0, 5, "index").toString(),
              QStringLiteral("RangeError (index): Invalid value: Not in inclusive range 0..5: 7"));
    EXPECT_EQ(StateError("A route needs at least two points").toString(),
              QStringLiteral("Bad state: A route needs at least two points"));
    EXPECT_EQ(FormatException("Unexpected search reply").toString(),
              QStringLiteral("FormatException: Unexpected search reply"));
}

TEST(Errors, DescribeAndTypeNameOfThrownValues) {
    auto error = std::make_exception_ptr(StateError("x"));
    EXPECT_EQ(describeException(error), QStringLiteral("Bad state: x"));
    EXPECT_EQ(exceptionTypeName(error), QStringLiteral("StateError"));
    // A standard exception has no text form of its own here, so its what() is used.
    EXPECT_EQ(describeException(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("runtime_error"));
}

namespace http2 {
// The digit in both namespace and type shows that only the namespace is cut off.
struct Http2Error : std::exception {};
}  // namespace http2

TEST(Errors, TypeNamesKeepDigitsAndDropNamespaces) {
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(http2::Http2Error{})), QStringLiteral("Http2Error"));
    // The word "class", which some compilers put before a type's name, is dropped too.
    EXPECT_EQ(shortTypeName("class foundation::FormatException"), QStringLiteral("FormatException"));
}
