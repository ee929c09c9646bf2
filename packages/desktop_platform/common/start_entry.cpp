/*
 * Writes and reads the entries that start a program with the session, a Windows Run value or an
 * XDG autostart file, and judges whether a program's location is an installed one. Each reader
 * undoes its writer: autostartProgram removes the key-file escapes first, then the Exec quoting,
 * then the doubled percent signs, the reverse of how autostartDesktopEntry adds them. The Windows
 * location check compares text only, while runsFromInstalledLocation looks at the file system.
 */
#include "desktop_platform/common/start_entry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace desktop_platform {

std::string runValueText(std::string_view executable) {
    std::string value = "\"";
    value += executable;
    value += "\" --hidden";
    return value;
}

std::vector<std::string> regAddArguments(std::string_view valueName, std::string_view value) {
    // The value stays one element although it holds quotes and blanks. With /f, reg overwrites an
    // existing value without asking.
    return {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
            "/v",  std::string(valueName),
            "/t",  "REG_SZ",
            "/d",  std::string(value),
            "/f"};
}

std::string runValueProgram(std::string_view value) {
    const std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    value = value.substr(start);
    if (value.front() == '"') {
        const std::size_t end = value.find('"', 1);
        // The length is end - 1 because the opening quote is skipped. An unclosed quote takes the
        // rest of the value.
        return std::string(value.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    }
    return std::string(value.substr(0, value.find_first_of(" \t")));
}

namespace {

// A Windows path as compared: lower-case ASCII, backslashes, no trailing separator.
std::string windowsKey(std::string_view path) {
    // Only ASCII letters are folded; other bytes must match exactly. Both "C:\Apps\" and "c:/apps"
    // become "c:\apps".
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    while (out.size() > 1 && out.back() == '\\') out.pop_back();
    return out;
}

std::string windowsFolderOf(std::string_view program) {
    const std::string key = windowsKey(program);
    const std::size_t cut = key.rfind('\\');
    // A bare file name has no folder and gives an empty result, which isInstalledWindowsCopy
    // refuses.
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

}  // namespace

bool isInstalledWindowsCopy(std::string_view program, std::string_view installLocation, std::string_view localAppData,
                            std::string_view name) {
    const std::string folder = windowsFolderOf(program);
    if (folder.empty()) return false;
    if (!installLocation.empty() && folder == windowsKey(installLocation)) return true;
    // With either part empty the fallback would name the wrong folder: without a name it would be
    // the Programs folder itself.
    if (localAppData.empty() || name.empty()) return false;
    std::string fallback(localAppData);
    fallback += "\\Programs\\";
    fallback += name;
    // The folders must be equal, so a program in a subfolder of the installation does not count.
    return folder == windowsKey(fallback);
}

std::string desktopExecArgument(std::string_view argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs quotes, or it would vanish from the command line.
    bool quote = argument.empty();
    for (char c : argument) {
        if (reserved.find(c) != std::string_view::npos) quote = true;
    }
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        // Percent signs start field codes in Exec, so a literal one is doubled, inside quotes or
        // not: "/opt/a b/5%" becomes "\"/opt/a b/5%%\"" with plain outer quotes.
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
            // Readers skip blanks after the equals sign, so only a leading one needs the escape.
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
    // Exec quoting must come before the key-file escaping. A backslash that needs quoting is
    // therefore written as four: one doubling for each layer. The switch stays outside the quotes
    // as an argument of its own.
    entry += keyFileString(desktopExecArgument(executable) + " --hidden");
    entry += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return entry;
}

namespace {

// A key-file string value as written by keyFileString, read back.
std::string keyFileValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end is kept; before an unknown letter it is dropped and the
        // letter stays.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += text[i];
        }
    }
    return out;
}

namespace fs = std::filesystem;

fs::path normalised(const std::string& path) {
    std::error_code error;
    // Resolves links in the part of the path that exists, so a program not yet on disk can still
    // be compared. On an error only the text is tidied.
    fs::path out = fs::weakly_canonical(fs::absolute(fs::path(path), error), error);
    if (error) out = fs::path(path).lexically_normal();
    return out;
}

bool within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A trailing separator leaves an empty last element.
        if (f->empty()) continue;
        // Whole path elements are compared, so "/tmpfiles/app" is not within "/tmp".
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

std::string autostartProgram(std::string_view entry) {
    std::string_view exec;
    std::size_t at = 0;
    while (at <= entry.size()) {
        // On the last line end is the entry's size, so at moves past it and the loop ends. The
        // first Exec line wins; with none, the result is empty.
        const std::size_t end = std::min(entry.find('\n', at), entry.size());
        const std::string_view line = entry.substr(at, end - at);
        if (line.substr(0, 5) == "Exec=") {
            exec = line.substr(5);
            break;
        }
        at = end + 1;
    }
    const std::string value = keyFileValue(exec);
    std::string program;
    if (!value.empty() && value.front() == '"') {
        for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the program.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            program += value[i];
        }
    } else {
        program = value.substr(0, value.find(' '));
    }
    std::string out;
    for (std::size_t i = 0; i < program.size(); ++i) {
        out += program[i];
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    return out;
}

bool runsFromInstalledLocation(const std::string& program, const std::string& temporaryFolder) {
    const fs::path path = normalised(program);
    if (!temporaryFolder.empty() && within(path, normalised(temporaryFolder))) return false;
    std::error_code error;
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt", error)) return false;
        // The root is its own parent; without this test the walk upwards would never end.
        if (folder == folder.parent_path()) break;
    }
    return true;
}

}  // namespace desktop_platform
