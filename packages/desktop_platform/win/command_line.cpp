/*
 * Turns the process's UTF-16 command line into UTF-8 arguments, splitting it first and converting
 * each piece on its own.
 */
#include "desktop_platform/win/command_line.h"

#include "desktop_platform/win/win32.h"

#include <shellapi.h>

namespace desktop_platform {

std::string utf8FromWide(const wchar_t* text) {
    if (!text) return {};
    int length = 0;
    while (length < 32767 && text[length] != L'\0') ++length;
    if (length == 0) return {};
    // The first call only measures. With an explicit length no terminator is counted, so the
    // result holds just the text.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    const int written =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr);
    if (written <= 0) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::vector<std::string> argumentsUtf8(const wchar_t* commandLine) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return out;
    // Index 0 is the program's path. An argument that does not convert stays as an empty entry, so
    // later ones keep their positions.
    for (int i = 1; i < count; ++i) out.push_back(utf8FromWide(argv[i]));
    LocalFree(argv);
    return out;
}

std::vector<std::string> commandLineArgumentsUtf8() { return argumentsUtf8(GetCommandLineW()); }

}  // namespace desktop_platform
