#pragma once

#include <string>
#include <vector>

namespace desktop_platform {

// UTF-16 to UTF-8 through the system (code page 65001, invalid characters refused): at most
// 32,767 units are read; no text, or one that does not convert, gives an empty text.
std::string utf8FromWide(const wchar_t* text);
// Every argument after the program's path, split the way the shell splits a command line, each
// as UTF-8; an empty list when splitting fails.
std::vector<std::string> argumentsUtf8(const wchar_t* commandLine);
// The same for this process's command line.
std::vector<std::string> commandLineArgumentsUtf8();

}  // namespace desktop_platform
