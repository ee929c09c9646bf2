#include "desktop_platform/common/start_entry.h"

namespace desktop_platform {

std::string runValueText(std::string_view executable) {
    std::string value = "\"";
    value += executable;
    value += "\" --hidden";
    return value;
}

std::vector<std::string> regAddArguments(std::string_view valueName, std::string_view value) {
    return {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", std::string(valueName),
            "/t",  "REG_SZ",                                                 "/d", std::string(value),
            "/f"};
}

std::string desktopExecArgument(std::string_view argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    for (char c : argument) {
        if (reserved.find(c) != std::string_view::npos) quote = true;
    }
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string keyFileString(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out += c;
        }
    }
    return out;
}

std::string autostartDesktopEntry(std::string_view name, std::string_view executable) {
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    entry += keyFileString(name);
    entry += "\nExec=";
    entry += keyFileString(desktopExecArgument(executable) + " --hidden");
    entry += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return entry;
}

}  // namespace desktop_platform
