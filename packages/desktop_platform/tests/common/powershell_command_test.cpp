/*
 * Checks the text conversions on both sides of a PowerShell call: quoting a value and encoding a
 * script on the way in, and reducing reported errors to one plain message on the way out. Qt's own
 * UTF-16 and Base64 conversions serve as the independent reference for the encoded script.
 */
#include "desktop_platform/common/powershell_command.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace desktop_platform {
namespace {

// PowerShell also accepts the typographic quotes U+2018 to U+201B as single quotes, so each is
// doubled with itself, as the ASCII quote is. Dollar signs and backticks have no meaning inside
// single quotes and stay unchanged.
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
    // The size counts UTF-16 units, hence two bytes each; the emoji in the path is a surrogate
    // pair and counts as two units.
    const QByteArray utf16(reinterpret_cast<const char*>(qt.utf16()), qt.size() * 2);
    EXPECT_EQ(powershellEncodedCommand(script), utf16.toBase64().toStdString());
}

TEST(PowershellCommand, ClixmlErrorsBecomeTheirPlainMessage) {
    // What powershell.exe -EncodedCommand writes to a redirected standard error when the user
    // refuses the administrator prompt.
    const std::string refused =
        "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">"
        "<S S=\"Error\">Start-Process : This command cannot be run due to the error: The operation was canceled "
        "by the user._x000D__x000A_</S><S S=\"Error\">At line:1 char:1_x000D__x000A_</S>"
        "<S S=\"Error\">+ Start-Process -Verb RunAs -WindowStyle Hidden -FilePath &apos;C:\\p.exe&apos; ..._x000D__x000A_</S>"
        "<S S=\"Error\">    + FullyQualifiedErrorId : InvalidOperationException_x000D__x000A_</S></Objs>";
    // Of the four error records only the first message remains, without its encoded line end; the
    // position and the error id are dropped.
    EXPECT_EQ(plainPowershellError(refused),
              "Start-Process : This command cannot be run due to the error: The operation was canceled by the user.");
    EXPECT_EQ(plainPowershellError("  The operation was canceled by the user.\r\n"),
              "The operation was canceled by the user.");
    // XML entities and _xHHHH_ escapes are both decoded: _x00E9_ becomes the UTF-8 bytes C3 A9,
    // and the line feed from _x000A_ is trimmed from the end.
    EXPECT_EQ(plainPowershellError("#< CLIXML\r\n<Objs><S S=\"Error\">&lt;x&gt; _x00E9_t&amp;_x000A_</S></Objs>"),
              "<x> \xc3\xa9t&");
    EXPECT_EQ(plainPowershellError(""), "");
}

// Replacement goes byte by byte, so the three bytes of an encoded surrogate give three U+FFFD. The
// first literal is split because a hex escape would otherwise take the following b as another
// digit.
TEST(PowershellCommand, MalformedUtf8BecomesReplacementCharacters) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xff"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written in UTF-8
        {"\xE2\x80", u"\uFFFD\uFFFD"},            // cut short
        {"\xF0\x9F\x93\x8D", u"\U0001F4CD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16FromUtf8(c.in), c.out);
}

TEST(PowershellCommand, Base64PadsLikeTheStandard) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // The explicit length keeps the final zero byte, where a plain C string would end.
    EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

}  // namespace
}  // namespace desktop_platform
