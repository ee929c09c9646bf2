#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_platform {

struct ToastXmlButton {
    std::string text;      // UTF-8
    std::string actionId;  // UTF-8
};

// What an activation's argument says: the body or one button, and the toast's payload.
struct ToastActivationArgument {
    bool button = false;
    std::string actionId;
    std::string payload;
    friend bool operator==(const ToastActivationArgument&, const ToastActivationArgument&) = default;
};

// Text for XML character data and attribute values: & < > " ' escaped; characters XML 1.0
// cannot hold (most controls, lone surrogates written as UTF-8, U+FFFE/U+FFFF) become U+FFFD.
std::string xmlEscaped(std::string_view utf8);

// The activation argument of the body and of a button. Both carry the payload; the kind and the
// action id are percent-encoded, so no action id can read as the body's argument.
std::string bodyActivationArgument(std::string_view payload);
std::string buttonActivationArgument(std::string_view actionId, std::string_view payload);
// None for an argument this program did not write.
std::optional<ToastActivationArgument> parseActivationArgument(std::string_view argument);

// The toast document: the title and body as two text lines, one foreground action per button
// (each dismisses the toast), every text and argument escaped.
std::string toastXml(std::string_view title, std::string_view body, const std::vector<ToastXmlButton>& buttons,
                     std::string_view payload);

}  // namespace desktop_platform
