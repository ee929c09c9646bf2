#include "desktop_platform/common/powershell_command.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace desktop_platform {
namespace {

TEST(PowershellCommand, QuotesEveryQuoteThatWouldEndTheString) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\Tools\\pymobiledevice3.exe", "'C:\\Tools\\pymobiledevice3.exe'"},
        {"it's", "'it''s'"},
        {"\xE2\x80\x98x\xE2\x80\x99", "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x99\xE2\x80\x99'"},
        {"\xE2\x80\x9A\xE2\x80\x9B", "'\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},
        {"$(calc); `whoami`", "'$(calc); `whoami`'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(powershellSingleQuoted(c.in), c.out) << c.in;
}

TEST(PowershellCommand, EncodedCommandIsTheUtf16OfTheScriptAsQtSeesIt) {
    const std::string script = elevatedTunnelScript("C:\\Users\\\xd8\xb9\xd9\x84\xdb\x8c\\\xF0\x9F\x93\x8D\\tool.exe");
    const QString qt = QString::fromStdString(script);
    const QByteArray utf16(reinterpret_cast<const char*>(qt.utf16()), qt.size() * 2);
    EXPECT_EQ(powershellEncodedCommand(script), utf16.toBase64().toStdString());
}

TEST(PowershellCommand, MalformedUtf8BecomesReplacementCharacters) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xff" "b", u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written in UTF-8
        {"\xE2\x80", u"\uFFFD\uFFFD"},        // cut short
        {"\xF0\x9F\x93\x8D", u"\U0001F4CD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16FromUtf8(c.in), c.out);
}

TEST(PowershellCommand, Base64PadsLikeTheStandard) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

}  // namespace
}  // namespace desktop_platform
