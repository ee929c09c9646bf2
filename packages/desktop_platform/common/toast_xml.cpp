/*
 * Builds the XML of a toast and the activation strings inside it, and takes such a string apart
 * again. Payload and action id are percent-encoded into "kind=..." fields, and the finished string
 * is then XML-escaped into an attribute. parseActivationArgument expects the string with the XML
 * escapes already undone, and accepts just the two field layouts that the builders write.
 */
#include "desktop_platform/common/toast_xml.h"

#include "desktop_platform/common/powershell_command.h"

namespace desktop_platform {
namespace {

// Expects a code point that is no surrogate, which xmlEscaped ensures by replacing those first.
// U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The characters XML 1.0 permits: of the controls below 0x20 just tab, line feed and carriage
// return, and no surrogates, U+FFFE or U+FFFF.
bool xmlAllows(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so any text survives the round trip. The unsigned type keeps c >> 4 a
    // valid index for bytes above 0x7F.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // percentEncoded never leaves these two bare, so finding one means the value did not come
        // from it.
        if (text[i] == '&' || text[i] == '=') return std::nullopt;
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the percent sign: "%26" decodes to "&", while "%2" at the end is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = digit(text[i + 1]);
        const int lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::string xmlEscaped(std::string_view utf8) {
    // Malformed UTF-8 is already U+FFFD after this step, so the loop below has only code units to
    // deal with.
    const std::u16string utf16 = utf16FromUtf8(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // Joins a pair again: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // second unit is skipped.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // One forbidden character would make the whole document ill-formed, so it is replaced
            // and the rest of the text kept.
            default: appendUtf8(out, xmlAllows(cp) ? cp : 0xFFFD);
        }
    }
    return out;
}

std::string bodyActivationArgument(std::string_view payload) { return "kind=body&payload=" + percentEncoded(payload); }

std::string buttonActivationArgument(std::string_view actionId, std::string_view payload) {
    // The id "open" with the payload "a&b" gives "kind=button&action=open&payload=a%26b"; the
    // encoding keeps the payload's own "&" from splitting the field.
    return "kind=button&action=" + percentEncoded(actionId) + "&payload=" + percentEncoded(payload);
}

std::optional<ToastActivationArgument> parseActivationArgument(std::string_view argument) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    // Running up to and including the size gives an empty argument, or one ending in "&", a last
    // empty item, which is refused for having no "=".
    while (start <= argument.size()) {
        const std::size_t end = std::min(argument.find('&', start), argument.size());
        const std::string_view item = argument.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const auto value = percentDecoded(item.substr(eq + 1));
        if (!value) return std::nullopt;
        fields.emplace_back(std::string(item.substr(0, eq)), *value);
        start = end + 1;
    }
    // Number, names and order of the fields must all match, so an extra, repeated or swapped field
    // is refused. An empty payload is accepted.
    if (fields.size() == 2 && fields[0] == std::pair<std::string, std::string>{"kind", "body"} &&
        fields[1].first == "payload") {
        return ToastActivationArgument{false, {}, fields[1].second};
    }
    if (fields.size() == 3 && fields[0] == std::pair<std::string, std::string>{"kind", "button"} &&
        fields[1].first == "action" && fields[2].first == "payload") {
        return ToastActivationArgument{true, fields[1].second, fields[2].second};
    }
    return std::nullopt;
}

std::string toastXml(std::string_view title, std::string_view body, const std::vector<ToastXmlButton>& buttons,
                     std::string_view payload) {
    // Percent-encoding alone is not enough here: the "&" between the fields must still become
    // "&amp;" inside the attribute.
    std::string xml = "<toast activationType=\"foreground\" launch=\"" + xmlEscaped(bodyActivationArgument(payload)) +
                      "\"><visual><binding template=\"ToastGeneric\"><text>" + xmlEscaped(title) + "</text><text>" +
                      xmlEscaped(body) + "</text></binding></visual>";
    if (!buttons.empty()) {
        xml += "<actions>";
        // The buttons all carry the toast's one payload and differ by action id.
        for (const ToastXmlButton& b : buttons) {
            xml += "<action content=\"" + xmlEscaped(b.text) + "\" arguments=\"" +
                   xmlEscaped(buttonActivationArgument(b.actionId, payload)) +
                   "\" activationType=\"foreground\" afterActivationBehavior=\"default\"/>";
        }
        xml += "</actions>";
    }
    xml += "</toast>";
    return xml;
}

}  // namespace desktop_platform
