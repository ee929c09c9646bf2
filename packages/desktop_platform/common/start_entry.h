#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop_platform {

// The start-with-the-session entry: the program's quoted path and "--hidden".

// The Windows Run value: "\"<executable>\" --hidden".
std::string runValueText(std::string_view executable);
// The reg tool's arguments that write it under the current user's Run key, one argument each.
std::vector<std::string> regAddArguments(std::string_view valueName, std::string_view value);

// One argument of an XDG desktop entry's Exec key, quoted where the Desktop Entry rules ask for it
// (reserved characters inside double quotes, `"` `` ` `` `$` `\` escaped, `%` doubled).
std::string desktopExecArgument(std::string_view argument);
// A text as a key-file string value: `\` `\n` `\t` `\r` and a leading blank escaped.
std::string keyFileString(std::string_view text);
// The whole autostart entry that starts `executable --hidden` with the session.
std::string autostartDesktopEntry(std::string_view name, std::string_view executable);

}  // namespace desktop_platform
