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

// The program a Run value starts: its first argument, unquoted; empty when it names none.
std::string runValueProgram(std::string_view value);
// Whether a Windows program is an installed copy, the only kind a Run value may name: it lies in
// the folder the installer recorded (its uninstall entry's InstallLocation), or in the
// installer's own default folder "<local application data>\Programs\<name>". Paths compare
// without case, with either separator and any trailing one.
bool isInstalledWindowsCopy(std::string_view program, std::string_view installLocation, std::string_view localAppData,
                            std::string_view name);

// One argument of an XDG desktop entry's Exec key, quoted where the Desktop Entry rules ask for it
// (reserved characters inside double quotes, `"` `` ` `` `$` `\` escaped, `%` doubled).
std::string desktopExecArgument(std::string_view argument);
// A text as a key-file string value: `\` `\n` `\t` `\r` and a leading blank escaped.
std::string keyFileString(std::string_view text);
// The whole autostart entry that starts `executable --hidden` with the session.
std::string autostartDesktopEntry(std::string_view name, std::string_view executable);
// The program an autostart entry's Exec starts (its first argument, unquoted); empty when the
// entry names none.
std::string autostartProgram(std::string_view entry);

// Whether a program runs from where it was installed, so that a start-up entry may name it: not
// from inside the temporary folder, and not from a CMake build tree (a folder holding
// CMakeCache.txt, or any folder under one).
bool runsFromInstalledLocation(const std::string& program, const std::string& temporaryFolder);

}  // namespace desktop_platform
