/*
 * Checks the two layers of encoding a toast depends on: activation arguments that carry an action
 * id and a payload, and the XML document that holds those arguments and the visible texts. The
 * document is read back with pugixml, a separate parser, so a mistake in the escaping cannot
 * cancel itself out. The arguments are also round-tripped on their own and tried with malformed
 * input.
 */
#include "desktop_platform/common/toast_xml.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

namespace desktop_platform {
namespace {

// Tab and line feed are legal in XML 1.0 and stay, while other controls are replaced. The encoded
// surrogate gives one replacement for each of its three bytes, but U+FFFE is a well-formed
// sequence and gives one in all. The control cases are split because b and c would be read as
// further hex digits.
TEST(ToastXml, EscapesEveryTextAndDropsWhatXmlCannotHold) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Fish & <Chips>", "Fish &amp; &lt;Chips&gt;"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&apos;s"},
        {"a\x01"
         "b\x1f"
         "c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"tab\tline\nend", "tab\tline\nend"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},
        {"وپرا \xF0\x9F\x93\x8D", "وپرا \xF0\x9F\x93\x8D"},
        {"]]></text><script/>", "]]&gt;&lt;/text&gt;&lt;script/&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(xmlEscaped(c.in), c.out) << c.in;
}

TEST(ToastXml, TheDocumentParsesBackToExactlyTheTextsGiven) {
    // Unescaped, this title would close its own element and open another one.
    const std::string title = "Title </text><text>injected";
    const std::string body = "Body & \"quotes\" 'single' <b>";
    const std::string payload = R"({"messageId":"m&1","title":"<x>","actions":[{"id":"a\"b"}]})";
    const std::vector<ToastXmlButton> buttons = {{"Open <now>", "kind=body&payload="}, {"Later & more", "later"}};
    const std::string xml = toastXml(title, body, buttons, payload);

    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_string(xml.c_str());
    ASSERT_TRUE(parsed) << parsed.description() << "\n" << xml;
    const pugi::xml_node toast = doc.child("toast");
    std::vector<std::string> texts;
    // The search covers text elements at any depth, so one injected through the title or body
    // would appear as an extra entry.
    for (pugi::xpath_node n : toast.select_nodes("//text")) texts.push_back(n.node().child_value());
    EXPECT_EQ(texts, (std::vector<std::string>{title, body}));
    // pugixml has already undone the XML escaping here, which leaves only the argument's own
    // encoding to parse.
    const auto launch = parseActivationArgument(toast.attribute("launch").value());
    ASSERT_TRUE(launch);
    EXPECT_EQ(*launch, (ToastActivationArgument{false, {}, payload}));

    std::vector<pugi::xml_node> actions;
    for (pugi::xml_node a : toast.child("actions").children("action")) actions.push_back(a);
    ASSERT_EQ(actions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::string(actions[i].attribute("content").value()), buttons[i].text);
        EXPECT_EQ(std::string(actions[i].attribute("activationType").value()), "foreground");
        const auto argument = parseActivationArgument(actions[i].attribute("arguments").value());
        ASSERT_TRUE(argument);
        // An action id written like the body's argument stays a button.
        EXPECT_EQ(*argument, (ToastActivationArgument{true, buttons[i].actionId, payload}));
    }
}

// Parsing is all or nothing: a missing field, an extra one, an unknown kind, or a percent sign
// without two hex digits refuses the whole argument.
TEST(ToastXml, ArgumentsThisProgramDidNotWriteAreRefused) {
    const char* foreign[] = {"",
                             "payload",
                             "kind=body",
                             "kind=body&payload=%4",
                             "kind=body&payload=a&extra=1",
                             "kind=other&payload=x",
                             "kind=button&payload=x",
                             "kind=button&action=a&payload=%zz"};
    for (const char* a : foreign) EXPECT_FALSE(parseActivationArgument(a)) << a;
    // An empty payload is valid as long as its field is present, unlike the bare kind=body above.
    EXPECT_EQ(parseActivationArgument(bodyActivationArgument("")), (ToastActivationArgument{false, {}, ""}));
}

// Whatever the activator or a toast's event hands back is read into the same three fields the
// desktop notification service gives: body or button, the button's action id, the payload.
TEST(ToastXml, EveryActionIdAndPayloadComesBackAsWritten) {
    const std::string payloads[] = {"", R"({"messageId":"m1","actions":[{"id":"a&b=c"}]})", "100% & = ? # +",
                                    "\xd9\x88\xd9\xbe\xd8\xb1\xd8\xa7 \xF0\x9F\x93\x8D", std::string(5000, '&')};
    // These ids hold the argument's own separators and even a whole body argument. The id %41
    // would come back as A if its percent sign were not encoded itself.
    const std::string actionIds[] = {
        "later", "", "a&b=c", "kind=body&payload=", "button:x", "%41", "\xd8\xa8\xd8\xb9\xd8\xaf", "with space"};
    for (const std::string& payload : payloads) {
        EXPECT_EQ(parseActivationArgument(bodyActivationArgument(payload)),
                  (ToastActivationArgument{false, {}, payload}))
            << payload;
        for (const std::string& id : actionIds) {
            const std::string argument = buttonActivationArgument(id, payload);
            EXPECT_EQ(parseActivationArgument(argument), (ToastActivationArgument{true, id, payload})) << argument;
            EXPECT_NE(argument, bodyActivationArgument(payload)) << "a button never reads as the body";
        }
    }
}

}  // namespace
}  // namespace desktop_platform
