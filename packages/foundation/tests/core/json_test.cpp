/*
 * Tests the JSON helpers: finding invalid UTF-8, decoding with failures turned into
 * FormatException, and writing values as plain text.
 */
#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace foundation {
namespace {

// The offset is that of the broken form's first byte, not of the byte that reveals the break: in
// "a\xe2(\xac" the bracket at 2 is wrong, but the answer is 1. Overlong forms, surrogates
// (\xed\xa0\x80 would be U+D800) and \xf4\x90\x80\x80, which would be U+110000, are invalid from
// their first byte.
TEST(JsonDecodeTest, FindsTheFirstByteThatBreaksUtf8) {
    const struct {
        const char* name;
        std::string bytes;
        // No value means that the whole text is valid.
        std::optional<std::size_t> offset;
    } cases[] = {
        {"ASCII", "plain", std::nullopt},
        {"two, three and four byte forms", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
        {"the highest code point", "\xf4\x8f\xbf\xbf", std::nullopt},
        {"a lone continuation byte", "ab\x80", 2},
        {"a form cut off at the end", "ab\xe2\x82", 2},
        {"a form broken in the middle", "a\xe2(\xac", 1},
        {"an overlong two-byte form", "\xc0\xaf", 0},
        {"an overlong three-byte form", "x\xe0\x80\xaf", 1},
        {"a surrogate", "\xed\xa0\x80", 0},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"a byte that never starts a form", "\xff", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findInvalidUtf8(c.bytes), c.offset);
    }
}

TEST(JsonDecodeTest, FailuresAreFormatExceptionsWithTheParsersMessage) {
    // Keys keep their written order, b before a, and 2.0 does not shrink to 2.
    EXPECT_EQ(decodeJson(std::string_view(R"({"b": 2.0, "a": [1]})")).dump(), R"({"b":2.0,"a":[1]})");
    // Covers text cut short, empty text, a trailing comma and a byte that is invalid UTF-8 inside
    // a string.
    for (const char* bad : {"{\"a\": ", "", "[1,]", "{\"a\": \"\xff\"}"}) {
        SCOPED_TRACE(bad);
        try {
            (void)decodeJson(std::string_view(bad));
            ADD_FAILURE() << "decoded";
        } catch (const FormatException& e) {
            EXPECT_FALSE(e.message().isEmpty());
            // The library's bracketed exception tag must be gone, leaving the message from "parse
            // error" on.
            EXPECT_FALSE(e.message().startsWith("[json.exception")) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith("parse error")) << e.message().toStdString();
        }
    }
}

}  // namespace
}  // namespace foundation

namespace foundation {
namespace {

// Strings lose their quotes at the top and inside lists and objects, so the result is for reading
// and cannot be parsed back. 45 and 45.0 stay distinct.
TEST(JsonTextForm, WritesValuesAsTheirTextForms) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"("pingPong")", "pingPong"},
        {"45", "45"},
        {"45.0", "45.0"},
        {"0.5", "0.5"},
        {"true", "true"},
        {"null", "null"},
        {"[95, 4.89]", "[95, 4.89]"},
        {R"({"a":[1,"b"]})", "{a: [1, b]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonTextForm(Json::parse(c.json)), QString::fromUtf8(c.text));
    }
}

}  // namespace
}  // namespace foundation
