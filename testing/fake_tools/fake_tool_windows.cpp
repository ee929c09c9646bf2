// The fake tools for Windows, which cannot start the shell scripts beside this file: one program,
// copied under each tool's name (adb.exe, python.exe, pymobiledevice3.exe, ...), that answers as
// the script of that name does for the commands the Windows tests run. It reads the same state
// folder (the options, canned answers under responses/<tool>/<key>.{out,err,rc,hang}) and writes
// the same records there (calls.log, <tool>.child, set.log.<U>, ...), so a test asserts the same
// things on both systems. Beside each copy, "<name>.fake" says which tool it is and where the
// test's state, home and the recorded transcripts are: "tool=", "state=", "home=",
// "transcripts=" lines. No Qt: it is what the application runs, not a test.
//
// What differs from the scripts, as the systems do: a hung command's helper, and the one that
// holds a set, is a copy of this program that sleeps; a daemonized tunnel service leaves the
// caller's job; adb's own `start-server`, which the application runs once outside its jobs before
// its first adb call on Windows, is answered and noted in adb.server-starts, not in calls.log.
#include <winsock2.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Win32 calls and paths use UTF-16, while the rest of the program keeps UTF-8. The first call only
// measures, the second fills. The length is given explicitly, so no terminator is counted into the
// result; an empty text returns early because the API treats a zero length as an error.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The reverse of utf8, with the same measuring call before the converting one.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A path built straight from a narrow string would be read in the system's code page on Windows.
// Going through wide keeps non-ASCII folder names intact.
fs::path pathOf(const std::string& text) { return fs::path(wide(text)); }
std::string textOf(const fs::path& path) { return utf8(path.wstring()); }

// The buffer has room for 32768 characters, so a path longer than MAX_PATH fits. It is then cut to
// the length the call reports, which drops the unused zeros.
fs::path selfPath() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer);
}

// The state of one run. wmain sets self and readSidecar fills in what the .fake file says; after
// that the fields are only read, except that python changes tool, prog and pmd3Version when it
// goes on as the module.
struct Context {
    std::string tool;
    fs::path state;
    fs::path home;
    fs::path transcripts;
    fs::path self;
    // Kept word for word, because "python -m venv" writes it beside the interpreter it creates, so
    // that the copy finds the same state folder.
    std::string sidecar;  // the text of the .fake file
    // The program name in usage texts and for @PROG@; "python -m pymobiledevice3" replaces it with
    // the interpreter's path and "-m pymobiledevice3".
    std::string prog = "pymobiledevice3";
    // Set only when the tool runs as a module of an environment, from the VERSION file pip left
    // there. Without it, "version" answers from the pmd3.version option.
    std::optional<std::string> pmd3Version;
};

Context ctx;

// The overload with an error code does not throw for a path that cannot be looked at; such a path
// counts as absent.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Binary, so carriage returns and line feeds come through as they are in the file. A missing file
// gives nullopt and an empty one gives "", a difference that option and respond depend on.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Renamed into place, so a reader never sees half of it.
void writeFile(const fs::path& path, const std::string& data) {
    // In the same folder as the target, so the move is a rename within one volume and not a copy.
    const fs::path temporary = path.wstring() + L".tmp";
    {
        // The inner scope closes the stream before the move. Until then part of the data may still
        // be in the stream's buffer, and the open file could stand in the way of the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << data;
    }
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Appended in one write, so tools running at once never interleave their lines.
void appendLine(const fs::path& path, const std::string& line) {
    // FILE_APPEND_DATA without the general write right makes the system put each write at the
    // current end of the file. The sharing flags let other tools append and a test read or delete
    // the file at the same time.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A record that cannot be opened is dropped without a word, and the tool still gives its
    // answer.
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// As the scripts' `$(cat file)`: the trailing line feeds go.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// An option is a file of that name in the state folder, read anew on each call: "pmd3.os" holding
// "windows\n" gives "windows". The fallback stands for a missing file only; an empty file gives an
// empty string.
std::string option(const std::string& name, const std::string& fallback) {
    if (auto text = readFile(ctx.state / pathOf(name))) return trimmed(*text);
    return fallback;
}

// Flushed each time, so what was said before a hang or a wait reaches the reader of the pipe even
// if this process is then killed.
void out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
void err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Ends the process from whatever depth it is called. respond, the guards and the command functions
// rely on this: they return only when there is nothing to answer, and no exit code has to be
// passed back up.
[[noreturn]] void leave(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// Wall-clock time, so stamps written by different processes into the state folder can be compared
// with each other.
long long msecsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes fractions: "0.25" sleeps 250 ms. Text that is no number reads as 0, and zero or a negative
// value does not sleep.
void sleepSeconds(const std::string& seconds) {
    const double value = std::atof(seconds.c_str());
    if (value > 0) Sleep(static_cast<DWORD>(value * 1000));
}

// Opening the process is not proof enough, since an ended process can still be opened while
// someone holds a handle to it. The wait of zero milliseconds decides: a timeout means the process
// has not been signalled as ended. It needs the SYNCHRONIZE right.
bool alive(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Quotes one argument by the rules the C runtime splits a command line with, where backslashes are
// special only in front of a quote. A word without blanks, tabs or quotes passes unchanged, and an
// empty one becomes "" so that it is not lost.
std::wstring quotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes in front of a quote are doubled and one more escapes the quote: a single one
        // becomes three. In front of other characters they stay as counted.
        if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
        else quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// A copy of this program with these arguments; its handle, or null.
HANDLE startSelf(const std::vector<std::wstring>& arguments, DWORD flags) {
    // The first word is the program's own path, as argv[0], so the arguments start at argv[1]
    // where wmain looks for them. CreateProcessW may write into the command line, which is why it
    // gets the string's own mutable buffer.
    std::wstring line = quotedArgument(ctx.self.wstring());
    for (const std::wstring& a : arguments) line += L" " + quotedArgument(a);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(ctx.self.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &process)) {
        return nullptr;
    }
    // Only the process handle is passed on. Callers wait on it, terminate it or take the pid from
    // it, and own it from then on.
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Records the pid of the tool's helper child.
void noteChild(DWORD pid) { writeFile(ctx.state / pathOf(ctx.tool + ".child"), std::to_string(pid) + "\n"); }

// A helper that runs until killed. adb's children leave the job on Windows (its server must):
// adb's helper ends with its adb, as a real client's own threads would.
HANDLE startHelper() {
    std::vector<std::wstring> arguments{L"--fake-sleep"};
    // With a pid as a further argument, the --fake-sleep branch of wmain waits for that process to
    // end; without one it sleeps until it is killed.
    if (ctx.tool == "adb") arguments.push_back(std::to_wstring(GetCurrentProcessId()));
    return startSelf(arguments, 0);
}

// Runs until killed, through a child of its own so that only a kill of the whole tree ends both.
[[noreturn]] void hang() {
    HANDLE helper = startHelper();
    if (!helper) leave(1);
    // Noted before the wait, so whoever finds the .child file can count on the helper having been
    // started.
    noteChild(GetProcessId(helper));
    // If only the helper is killed this wait ends and the tool leaves with 0; if only the tool is
    // killed, a helper that watches no pid stays behind. That shows whether the whole tree was
    // ended.
    WaitForSingleObject(helper, INFINITE);
    leave(0);
}

// The fields are separated by the control character 0x1F, so an argument with blanks in it stays
// one field. "adb -s X" becomes "adb", 0x1F, "-s", 0x1F, "X" and a line feed.
void logCall(const std::vector<std::string>& args) {
    std::string line = ctx.tool;
    for (const std::string& a : args) line += "\x1f" + a;
    appendLine(ctx.state / "calls.log", line + "\n");
}

// Answers from responses/<tool>/<key>.{out,err,rc,hang}; returns when none is set.
void respond(const std::string& key) {
    // For tool adb and key "devices" the files are responses/adb/devices.out and so on.
    const fs::path base = ctx.state / "responses" / pathOf(ctx.tool) / pathOf(key);
    // The suffix is added to the whole path and does not replace an extension, so a key with a dot
    // keeps it: "pm-a.b" gives "pm-a.b.out".
    const auto with = [&](const char* suffix) { return fs::path(base.wstring() + wide(suffix)); };
    // One of the four files is enough to make this the answer. A lone .rc holding 3 prints nothing
    // and exits with 3.
    if (!present(with(".out")) && !present(with(".err")) && !present(with(".rc")) && !present(with(".hang"))) return;
    if (auto text = readFile(with(".out"))) out(*text);
    if (auto text = readFile(with(".err"))) err(*text);
    // After the output, so a test can have a command say part of its answer and then hang. It does
    // not return, so an .rc file beside it plays no part.
    if (present(with(".hang"))) hang();
    int rc = 0;
    if (auto text = readFile(with(".rc"))) rc = std::atoi(text->c_str());
    leave(rc);
}

// Splits at line feeds and drops a carriage return before them. Blank lines in the middle are
// kept, but a final line feed starts no further line: "a\n\nb\n" gives "a", "" and "b", and an
// empty text gives nothing.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

// Runs of blanks or tabs count as one separator, so columns padded for alignment split the same
// way as single blanks.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    std::string word;
    while (in >> word) result.push_back(word);
    return result;
}

// rfind with position 0 can match only at the very start, so the rest of the text is not searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. "from" must not be empty.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// ---- adb ----

std::optional<std::string> deviceState(const std::string& serial) {
    // adb.devices holds lines as "adb devices" prints them: "ABC device" gives "device" for ABC. A
    // serial that is not listed, or a missing file, gives nullopt, which adb reports as not found.
    const auto text = readFile(ctx.state / "adb.devices");
    if (!text) return std::nullopt;
    for (const std::string& line : lines(*text)) {
        const std::vector<std::string> w = words(line);
        if (w.size() < 2 || w[0] != serial) continue;
        // This state is two words, so taking only the second column would give "no".
        if (w[1] == "no" && w.size() > 2 && w[2] == "permissions") return "no permissions";
        return w[1];
    }
    return std::nullopt;
}

// The text between the parentheses after "no permissions", which the error message repeats: "S no
// permissions (missing rules); see" gives "missing rules". It is empty when the line has no such
// part.
std::string permissionReason(const std::string& serial) {
    const auto text = readFile(ctx.state / "adb.devices");
    if (!text) return {};
    for (const std::string& line : lines(*text)) {
        if (!startsWith(line, serial)) continue;
        const std::size_t open = line.find("no permissions (");
        if (open == std::string::npos) continue;
        const std::size_t from = open + std::strlen("no permissions (");
        const std::size_t close = line.find(')', from);
        if (close != std::string::npos) return line.substr(from, close - from);
    }
    return {};
}

// Each command that is answered here first offers itself to respond and then gives its default
// answer. Every path ends in leave. The arguments are taken by value because the "-s" branch
// shifts them.
[[noreturn]] void adb(std::vector<std::string> args) {
    // The application's own start of the server, outside its jobs (see the top of this file).
    if (args.size() == 1 && args[0] == "start-server") {
        appendLine(ctx.state / "adb.server-starts", std::to_string(GetCurrentProcessId()) + "\n");
        leave(0);
    }
    // Logged before the command is looked at, so calls that hang, fail or are unknown are in
    // calls.log too.
    logCall(args);
    const std::string first = args.empty() ? std::string() : args[0];
    if (first == "version") {
        // Returns only when the test has set no answer for this key; what follows is then the
        // default. The same holds for the respond calls further down.
        respond("version");
        out("Android Debug Bridge version 1.0.41\nVersion " + option("adb.version", "35.0.2-12147458") +
            "\nInstalled as " + textOf(ctx.self) + "\n");
        leave(0);
    }
    if (first == "devices") {
        respond("devices");
        out("List of devices attached\n");
        // The file goes out as it stands. deviceState reads the same file, so the listing and the
        // answers to "-s" agree.
        if (auto text = readFile(ctx.state / "adb.devices")) out(*text);
        out("\n");
        leave(0);
    }
    if (first == "-s" && args.size() >= 2) {
        // Copied before the erase below removes it. From there on index 0 is the subcommand, as in
        // "shell" or "forward".
        const std::string serial = args[1];
        args.erase(args.begin(), args.begin() + 2);
        // Gives an empty string past the end, so the comparisons below need no length checks.
        const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
        // The phone's state is judged before any subcommand, so canned answers such as
        // getprop-<serial> are reached only for a phone in the state "device".
        const auto st = deviceState(serial);
        if (!st) {
            // Real adb 1.0.41: "forward" says it as the client, "shell" as the server does.
            err((arg(0) == "forward" ? "adb: error: device '" : "error: device '") + serial + "' not found\n");
            leave(1);
        }
        if (*st == "unauthorized") {
            err("error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\nTry 'adb kill-server' if "
                "that seems wrong.\nOtherwise check for a confirmation dialog on your device.\n");
            leave(1);
        }
        if (*st == "no permissions") {
            const std::string reason = permissionReason(serial);
            err("error: insufficient permissions for device" + (reason.empty() ? std::string() : ": " + reason) +
                "\nSee [http://developer.android.com/tools/device.html] for more information\n");
            leave(1);
        }
        // Other states go into the message as they are: "offline" gives "error: device offline".
        if (*st != "device") {
            err("error: device " + *st + "\n");
            leave(1);
        }
        // The first three words select the command. What follows them, such as options and names,
        // is read by index where it is needed.
        const std::string three = arg(0) + " " + arg(1) + " " + arg(2);
        if (three == "shell getprop ro.build.version.release") {
            respond("getprop-" + serial);
            out(option("adb.release." + serial, "14") + "\n");
            leave(0);
        }
        if (three == "shell pm list") {
            respond("pm-" + serial);
            // pm filters by substring and prints one "package:" line per match.
            if (auto text = readFile(ctx.state / pathOf("adb.packages." + serial))) {
                // In "shell pm list packages <filter>" the filter is word 4, counted from 0.
                // Without one it is empty and matches each line, so the whole file is listed.
                for (const std::string& line : lines(*text)) {
                    if (line.find(arg(4)) != std::string::npos) out("package:" + line + "\n");
                }
            }
            leave(0);
        }
        if (three == "forward tcp:0 tcp:8765") {
            respond("forward-" + serial);
            // "tcp:0" asks adb to choose a free port itself and print it, so the caller learns the
            // port from this line.
            out(option("adb.forward.port", "41235") + "\n");
            leave(0);
        }
        if (arg(0) == "forward" && arg(1) == "--remove") {
            respond("unforward-" + serial);
            leave(0);
        }
        if (three == "shell am start") {
            respond("am-start-" + serial);
            // Word 4 of "shell am start -n <component>", counted from 0.
            out("Starting: Intent { cmp=" + arg(4) + " }\n");
            leave(0);
        }
        if (three == "shell am broadcast") {
            respond("am-broadcast-" + serial);
            out("Broadcasting: Intent { act=" + arg(4) + " flg=0x400000 (has extras) }\n");
            // The companion app answers with its state once its server listens: always, never,
            // or from broadcast number adb.companion.listening.after on.
            const fs::path countFile = ctx.state / pathOf("adb.broadcasts." + serial);
            // Each broadcast is a process of its own, so the count is kept in a file. A missing
            // file reads as 0 and makes the first broadcast number 1.
            const int count = std::atoi(readFile(countFile).value_or("0").c_str()) + 1;
            writeFile(countFile, std::to_string(count));
            std::string listening = option("adb.companion.listening", "true");
            const int after = std::atoi(option("adb.companion.listening.after", "0").c_str());
            // With adb.companion.listening at "false" and the limit at 3, broadcasts 1 and 2
            // answer result=0 and the third answers that it listens. A limit of 0 leaves the
            // option alone in charge.
            if (after > 0 && count >= after) listening = "true";
            out(listening == "true" ? "Broadcast completed: result=-1, data=\"{\"listening\":true}\"\n"
                                    : "Broadcast completed: result=0\n");
            leave(0);
        }
    }
    // What is left after a phone's serial, as the script's own shifted arguments.
    err("adb: unknown command " + (args.empty() ? std::string() : args[0]) + "\n");
    leave(1);
}

// ---- pymobiledevice3 ----

std::string clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The phone the current command is about. parseDeviceCommand sets it, and the later steps and the
// @UDID@ placeholder read it; for commands that parse no device options it stays empty.
std::string udid;
std::string file;

// A recorded text with its placeholders filled in.
std::string fill(std::string text) {
    replaceAll(text, "@TIME@", clockText());
    replaceAll(text, "@HOST@", "fakehost");
    replaceAll(text, "@PID@", std::to_string(GetCurrentProcessId()));
    replaceAll(text, "@PROG@", ctx.prog);
    replaceAll(text, "@UDID@", udid);
    replaceAll(text, "@FILE@", file);
    return text;
}

// A missing recording reads as empty text. A replay whose .err was not recorded therefore says
// nothing there, and one without .rc exits with 0.
std::string transcript(const std::string& name) {
    return readFile(ctx.transcripts / pathOf(name)).value_or(std::string());
}

// Answers exactly as the recording <name> did: its output, its error output, its exit code.
[[noreturn]] void replay(const std::string& name) {
    out(fill(transcript(name + ".out")));
    err(fill(transcript(name + ".err")));
    leave(std::atoi(transcript(name + ".rc").c_str()));
}

// `fold -s -w 76`: broken after the last blank that fits, else at the width.
std::vector<std::string> folded(const std::string& text) {
    std::vector<std::string> result;
    for (std::string rest : lines(text)) {
        while (rest.size() > 76) {
            // Looks for the last blank among the first 76 characters, indexes 0 to 75. The cut is
            // behind it, so the blank stays at the end of the piece. With 80 characters and the
            // last fitting blank at index 70, the pieces have 71 and 9 characters.
            const std::size_t blank = rest.find_last_of(' ', 75);
            const std::size_t cut = blank == std::string::npos ? 76 : blank + 1;
            result.push_back(rest.substr(0, cut));
            rest = rest.substr(cut);
        }
        result.push_back(rest);
    }
    return result;
}

// A usage error as the tool's parser writes it (exit 2).
[[noreturn]] void usageError(const std::string& command, const std::string& arguments, const std::string& message) {
    std::string text = "Usage: " + ctx.prog + " " + command + " [OPTIONS] " + arguments + "\n";
    text += "Try '" + ctx.prog + " " + command + " -h' for help.\n";
    // The top and bottom borders are taken from a recorded usage error; only the lines between
    // them are built here.
    const std::vector<std::string> box = lines(transcript("usage-no-such-option.err"));
    for (const std::string& line : box) {
        if (startsWith(line, "\xe2\x95\xad")) text += line + "\n";  // ╭
    }
    for (const std::string& line : folded(message)) {
        char padded[128];
        // Filled up to 76 characters, which with a border and a blank on each side makes 80
        // columns. folded returns no piece longer than 76 bytes, so the buffer is large enough.
        std::snprintf(padded, sizeof(padded), "%-76s", line.c_str());
        text += std::string("\xe2\x94\x82 ") + padded + " \xe2\x94\x82\n";  // │
    }
    for (const std::string& line : box) {
        if (startsWith(line, "\xe2\x95\xb0")) text += line + "\n";  // ╰
    }
    err(text);
    leave(2);
}

// A line as the tool's logger writes it: time, host, logger with the pid in brackets, level and
// message. The host is the same name that fill puts in for @HOST@.
void logRecord(const std::string& level, const std::string& message, const std::string& logger = "__main__") {
    err(clockText() + " fakehost " + logger + "[" + std::to_string(GetCurrentProcessId()) + "] " + level + " " +
        message + "\n");
}

// Failures of the tool at work exit with 1, while usageError exits with 2.
[[noreturn]] void failLogged(const std::string& message) {
    logRecord("ERROR", message);
    logRecord("INFO", "Run again with -v for the full traceback (include it when reporting an issue)");
    leave(1);
}

// A file pmd3.fail.<id> makes commands that reach this phone fail with its text as the error
// message.
void deviceGuard(const std::string& id) {
    if (auto text = readFile(ctx.state / pathOf("pmd3.fail." + id))) failLogged(*text);
}

// The caller names the recording to replay, because listing phones and setting a position fail in
// different words when usbmuxd is missing.
void usbmuxdGuard(const std::string& name) {
    if (option("usbmuxd", "present") == "missing") replay(name);
}

// Only "set" asks for the image; "clear" works without it. A file unmounted.<id> in the state
// folder marks the phone as having none.
void requireImage(const std::string& id) {
    if (present(ctx.state / pathOf("unmounted." + id))) {
        logRecord("ERROR",
                  "Failed to start service. Possible reasons are:\n- If you were trying to access a developer service "
                  "(developer subcommand):\n    - Make sure the DeveloperDiskImage/PersonalizedImage is mounted via:\n"
                  "      > python3 -m pymobiledevice3 mounter auto-mount");
        leave(1);
    }
}

// Empty when the test gave no version for the phone. reachDevice takes that as unknown and lets
// the phone pass.
std::string iosOf(const std::string& id) { return option("ios." + id, ""); }

// True from 17.4 on. "17.3.1" is too old and "17.4" is enough. A part that is missing stays 0, so
// "18" passes by its major number while a bare "17" does not.
bool hasCoreDeviceProxy(const std::string& version) {
    int major = 0;
    int minor = 0;
    std::sscanf(version.c_str(), "%d.%d", &major, &minor);
    return major > 17 || (major == 17 && minor >= 4);
}

// tunneld.devices is the sign of a running service. A recorded pid must also belong to a living
// process; with no pid file the listing alone counts, so a test can stand in for the service by
// writing one file.
bool tunneldRunning() {
    if (!present(ctx.state / "tunneld.devices")) return false;
    const auto pid = readFile(ctx.state / "tunneld.pid");
    if (!pid) return true;
    return alive(static_cast<DWORD>(std::strtoul(pid->c_str(), nullptr, 10)));
}

// From iOS 17 the phone keeps a simulated position only while the process that set it lives.
void takeOver(const std::string& id) {
    const fs::path holder = ctx.state / pathOf("set.holder." + id);
    // The pid of the process that held the position before this one. If it still lives, the
    // handover had no pause and is noted as "overlap", otherwise as "gap". The first set for a
    // phone finds no holder and notes nothing.
    if (auto before = readFile(holder)) {
        const bool held = alive(static_cast<DWORD>(std::strtoul(before->c_str(), nullptr, 10)));
        appendLine(ctx.state / pathOf("set.handover." + id), held ? "overlap\n" : "gap\n");
    }
    // Only after the old holder was read, since this replaces it. The next set will look for this
    // process.
    writeFile(holder, std::to_string(GetCurrentProcessId()) + "\n");
}

// One line for each position set: milliseconds, latitude, longitude. The coordinates are written
// as the caller typed them, so a test sees the exact text that was passed.
void recordSet(const std::string& id, const std::string& lat, const std::string& lng) {
    appendLine(ctx.state / pathOf("set.log." + id), std::to_string(msecsSinceEpoch()) + " " + lat + " " + lng + "\n");
}

// Waits as the tool does once it holds a position: on Windows with input(), for a line; as on
// POSIX systems (the scripts' default) until it is killed, its prompt said only when unbuffered.
[[noreturn]] void waitReturn() {
    HANDLE helper = startHelper();
    if (!helper) leave(1);
    noteChild(GetProcessId(helper));
    if (option("pmd3.os", "linux") == "windows") {
        out(transcript("set-prompt-windows.out"));
        // A line, or the end of the input. Qt hands its children an input pipe opened for
        // overlapped reads, so each read says where it is to finish.
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        OVERLAPPED pending{};
        // A manual-reset event, which the reads below share; each read resets it first so that it
        // does not see the end of the one before.
        pending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            char c = 0;
            DWORD got = 0;
            ResetEvent(pending.hEvent);
            // A read either succeeds at once or fails with ERROR_IO_PENDING, and then
            // GetOverlappedResult waits for it. Another error, such as a pipe whose other end was
            // closed, counts as the end of the input.
            if (!ReadFile(input, &c, 1, &got, &pending) &&
                (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(input, &pending, &got, TRUE))) {
                break;
            }
            // Read byte by byte so the wait ends right at the line feed. What comes before it is
            // ignored.
            if (got == 0 || c == '\n') break;
        }
        // This helper watches no pid, so it would go on sleeping after a normal end of this
        // process.
        TerminateProcess(helper, 0);
        leave(0);
    }
    // An empty value counts as not set, as Python itself treats it.
    if (std::getenv("PYTHONUNBUFFERED") && *std::getenv("PYTHONUNBUFFERED"))
        out(transcript("set-prompt-unbuffered.out"));
    // Read before the file may be removed below. With set.dies.once this process still dies as
    // told, while the next "set" finds no set.dies.after and holds its position.
    const std::string dies = option("set.dies.after", "");
    if (present(ctx.state / "set.dies.once")) {
        std::error_code error;
        fs::remove(ctx.state / "set.dies.after", error);
    }
    if (!dies.empty()) {
        sleepSeconds(dies);
        // Written before the error text and the exit, so the time is already there when the
        // application notices the end.
        writeFile(ctx.state / pathOf("set.died." + udid), std::to_string(msecsSinceEpoch()) + "\n");
        TerminateProcess(helper, 0);
        failLogged(option("set.dies.text", "Connection was terminated abruptly."));
    }
    WaitForSingleObject(helper, INFINITE);
    leave(0);
}

// What parseDeviceCommand found besides the phone's id, which goes into the global udid.
struct DeviceCommand {
    std::string tunnel;
    bool userspace = false;
    // Only that the option was given; its two values, host and port, are skipped.
    bool rsd = false;
    bool native = false;
    std::vector<std::string> positional;
    // How many of the four ways to reach a phone were given. checkExclusive refuses more than one;
    // none is fine.
    int exclusive = 0;
};

// The device options every command the app runs takes, then its own arguments.
DeviceCommand parseDeviceCommand(const std::string& command, const std::string& arguments,
                                 const std::vector<std::string>& extraFlags, std::vector<std::string> args) {
    DeviceCommand c;
    // An option left out must leave the id empty.
    udid.clear();
    bool options = true;
    for (std::size_t i = 0; i < args.size();) {
        const std::string a = args[i];
        if (options) {
            // From here on everything is an argument. Negative coordinates need this: in "-- 37.5
            // -122.4" the longitude is kept, while without the "--" it would be refused as an
            // unknown option.
            if (a == "--") {
                options = false;
                ++i;
                continue;
            }
            // The value is the next word, so two words are consumed. The value of --usbmux is
            // accepted but not used.
            if (a == "--udid" || a == "--tunnel" || a == "--usbmux") {
                if (i + 1 >= args.size()) usageError(command, arguments, "Option '" + a + "' requires an argument.");
                if (a == "--udid") udid = args[i + 1];
                if (a == "--tunnel") c.tunnel = args[i + 1];
                i += 2;
                continue;
            }
            // The form with "=" is one word; 7 and, below, 9 are the lengths of "--udid=" and
            // "--tunnel=".
            if (startsWith(a, "--udid=")) {
                udid = a.substr(7);
                ++i;
                continue;
            }
            if (startsWith(a, "--tunnel=")) {
                c.tunnel = a.substr(9);
                ++i;
                continue;
            }
            if (a == "--rsd") {
                if (i + 2 >= args.size()) usageError(command, arguments, "Option '--rsd' requires 2 arguments.");
                c.rsd = true;
                i += 3;
                continue;
            }
            // The two mobdev2 flags are accepted and change nothing here.
            if (a == "--userspace" || a == "--native" || a == "--mobdev2" || a == "--no-mobdev2") {
                if (a == "--userspace") c.userspace = true;
                if (a == "--native") c.native = true;
                ++i;
                continue;
            }
            if (a == "-h" || a == "--help") {
                out("Usage: " + ctx.prog + " " + command + " [OPTIONS] " + arguments + "\n");
                leave(0);
            }
            // A single "-" is left as an argument. Other words with a leading dash must be among
            // the command's extra flags, which are skipped, or they are a usage error.
            if (a.size() >= 2 && a[0] == '-') {
                bool known = false;
                for (const std::string& flag : extraFlags) known = known || flag == a;
                if (known) {
                    ++i;
                    continue;
                }
                usageError(command, arguments, "No such option: " + a);
            }
        }
        c.positional.push_back(a);
        ++i;
    }
    // "--tunnel ABC --userspace" counts 2 and will be refused.
    c.exclusive = (c.rsd ? 1 : 0) + (c.tunnel.empty() ? 0 : 1) + (c.userspace ? 1 : 0) + (c.native ? 1 : 0);
    // --tunnel names the phone for the tunnel form.
    if (!c.tunnel.empty()) udid = c.tunnel.substr(0, c.tunnel.find(':'));
    return c;
}

// Apart from the parsing so that, in "set" and "clear", errors in the arguments themselves are
// reported first.
void checkExclusive(const DeviceCommand& c, const std::string& command, const std::string& arguments) {
    if (c.exclusive > 1) {
        usageError(command, arguments,
                   "Illegal usage: --rsd, --tunnel, --userspace and --native are mutually exclusive.");
    }
}

// Reaches the phone the way the options say, failing as the tool does when it cannot.
void reachDevice(const DeviceCommand& c) {
    const std::string version = iosOf(udid);
    // The tunnel form asks only the tunnel service and does not need usbmuxd. It has two ways to
    // fail: no service is running, or the service does not list this phone.
    if (!c.tunnel.empty()) {
        if (!tunneldRunning()) replay("tunnel-set-no-tunneld");
        bool listed = false;
        for (const std::string& line : lines(readFile(ctx.state / "tunneld.devices").value_or(""))) {
            // The whole line must be the id; a part of it is no match.
            listed = listed || line == udid;
        }
        if (!listed) replay("tunnel-set-not-listed");
    } else {
        usbmuxdGuard("userspace-set-no-usbmuxd");
        // A phone without a recorded version is let through; only one known to be older than 17.4
        // fails here.
        if (c.userspace && !version.empty() && !hasCoreDeviceProxy(version)) {
            failLogged(
                "No-root userspace tunnel unavailable: the device exposes no CoreDeviceProxy lockdown service "
                "(needs iOS 17.4+) and no RemotePairing service was found over bonjour. Enable Wi-Fi for the "
                "device and host on the same network, or run a privileged kernel tunnel via `pymobiledevice3 "
                "remote tunneld`.");
        }
    }
    // Last and for both forms, so a failure set for the phone shows only once the phone can be
    // reached.
    deviceGuard(udid);
}

// Accepts a sign, a missing digit part on one side of the point and an exponent, as in "-122.4",
// ".5", "1." and "1e3"; refuses "", "." and "1,5". The pattern is static, so it is compiled once.
bool isNumber(const std::string& text) {
    static const std::regex number(R"(^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$)");
    return std::regex_match(text, number);
}

// Handles both command forms. In "developer simulate-location set" the verb is word 2, in
// "developer dvt simulate-location set" it is word 3, counted from 0.
[[noreturn]] void simulate(const std::vector<std::string>& args) {
    const bool dvt = args.size() > 1 && args[1] == "dvt";
    const std::string group = dvt ? "developer dvt simulate-location" : "developer simulate-location";
    const std::size_t verbAt = dvt ? 3 : 2;
    const std::string verb = args.size() > verbAt ? args[verbAt] : std::string();
    // The bound keeps the start inside the list when the command stops before or at its verb; the
    // rest is then empty.
    const std::vector<std::string> rest(args.begin() + std::min(args.size(), verbAt + 1), args.end());
    if (verb == "set") {
        const std::string command = group + " set";
        const std::string arguments = "{latitude} {longitude}";
        const DeviceCommand c = parseDeviceCommand(command, arguments, {}, rest);
        const auto& p = c.positional;
        // The checks run in a fixed order: number of arguments, their values, exclusive options,
        // the phone, the image. Where several things are wrong, the first of these is the one
        // reported.
        if (p.empty()) usageError(command, arguments, "Missing argument 'latitude'.");
        if (p.size() < 2) usageError(command, arguments, "Missing argument 'longitude'.");
        if (p.size() > 2) usageError(command, arguments, "Got unexpected extra argument(s) (" + p[2] + ")");
        for (int i = 0; i < 2; ++i) {
            if (!isNumber(p[static_cast<std::size_t>(i)])) {
                usageError(command, arguments,
                           std::string("Invalid value for '") + (i == 0 ? "latitude" : "longitude") +
                               "': Input should be a valid number, unable to parse string as a number");
            }
        }
        checkExclusive(c, command, arguments);
        reachDevice(c);
        requireImage(udid);
        // Before anything is recorded, so a set answered by a canned response leaves no line in
        // set.log.
        respond("set-" + udid);
        sleepSeconds(option("set.delay", "0"));
        recordSet(udid, p[0], p[1]);
        // Only the dvt form stays: the plain one sets the position and ends at once, while the dvt
        // one becomes the holder and waits.
        if (!dvt) leave(0);
        // After the delay and the record, so the old holder is checked at the moment the new
        // position is in place.
        takeOver(udid);
        waitReturn();
    }
    if (verb == "clear") {
        const std::string command = group + " clear";
        const DeviceCommand c = parseDeviceCommand(command, "", {}, rest);
        if (!c.positional.empty())
            usageError(command, "", "Got unexpected extra argument(s) (" + c.positional[0] + ")");
        checkExclusive(c, command, "");
        reachDevice(c);
        // Nothing is noted for a clear beyond its line in calls.log.
        respond("clear-" + udid);
        leave(0);
    }
    if (verb.empty() || verb == "-h" || verb == "--help") {
        out("Usage: " + ctx.prog + " " + group + " [OPTIONS] COMMAND [ARGS]...\n");
        leave(0);
    }
    // Exit code 3 marks commands these fakes do not imitate, apart from the tool's own failures
    // (1) and usage errors (2).
    if (verb == "play") {
        err("fake pymobiledevice3: play is not modelled on Windows\n");
        leave(3);
    }
    usageError(group, "COMMAND [ARGS]...", "No such command '" + verb + "'.");
}

// The tunnel service's listing on GET /, in the shape tunneld/server.py gives.
std::string tunnelListing() {
    std::string body = "{";
    int i = 0;
    // Read for each request, so a change to tunneld.devices shows in the next answer without a
    // restart.
    for (const std::string& line : lines(readFile(ctx.state / "tunneld.devices").value_or(""))) {
        const std::string id = trimmed(line);
        if (id.empty()) continue;
        char entry[256];
        // Each phone gets its own address and port from its position: the third one has i = 2,
        // which gives "fd00::2:1" and 60002. Blank lines are skipped above without using up a
        // number.
        std::snprintf(entry, sizeof(entry),
                      "[{\"tunnel-address\": \"fd00::%x:1\", \"tunnel-port\": %d, \"interface\": \"utun-fake\", "
                      "\"auxiliary-metadata\": {}, \"origin\": null}]",
                      i, 60000 + i);
        body += (i ? ", \"" : "\"") + id + "\": " + entry;
        ++i;
    }
    return body + "}";
}

// Serves the listing until killed, as Python's http.server does: HTTP/1.0, one request a connection.
[[noreturn]] void serveListing(unsigned short port) {
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) leave(1);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The three failures share one message, that of a port already in use (10048 is
    // WSAEADDRINUSE).
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        err("ERROR:    [Errno 10048] error while attempting to bind on address\n");
        leave(1);
    }
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::string request;
        char chunk[1024];
        // Reads up to the blank line that ends the headers. A client that closes early, or sends
        // 64 KiB without that line, ends the loop as well and is answered by what has arrived.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const int got = recv(client, chunk, sizeof(chunk), 0);
            if (got <= 0) break;
            request.append(chunk, static_cast<std::size_t>(got));
        }
        std::string answer;
        // The blank after the slash makes this match the root only; "GET /other" gets the 404.
        if (startsWith(request, "GET / ")) {
            const std::string body = tunnelListing();
            answer =
                "HTTP/1.0 200 OK\r\nServer: BaseHTTP/0.6 Python/3.12.4\r\ncontent-type: application/json\r\n"
                "content-length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            answer =
                "HTTP/1.0 404 Not Found\r\nServer: BaseHTTP/0.6 Python/3.12.4\r\nConnection: close\r\n"
                "Content-Type: text/html;charset=utf-8\r\nContent-Length: 0\r\n\r\n";
        }
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
        // Tells the client that nothing more follows, before the socket is released.
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

// remote tunneld [options]: the tunnel service, listing the phones in tunneld.devices.
[[noreturn]] void tunneld(const std::vector<std::string>& args) {
    // The option sets the default and --port replaces it.
    std::string port = option("tunneld.port", "49151");
    bool daemonize = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-d" || a == "--daemonize") {
            daemonize = true;
        } else if (a == "--port" && i + 1 < args.size()) {
            port = args[++i];
        } else if (a == "--host" && i + 1 < args.size()) {
            ++i;
        } else if (a == "-h" || a == "--help") {
            out("Usage: " + ctx.prog + " remote tunneld [OPTIONS]\n");
            leave(0);
        } else {
            usageError("remote tunneld", "", "No such option: " + a);
        }
    }
    respond("tunneld");
    if (option("pmd3.admin", "yes") != "yes") replay("tunneld-not-root");
    if (daemonize && option("pmd3.os", "linux") == "windows") {
        err("Traceback (most recent call last):\n  File \"remote.py\", line 149, in cli_tunneld\nNotImplementedError: "
            "daemonizing is only supported on unix platforms\n");
        leave(1);
    }
    std::string listed;
    // tunneld.serves fixes the list exactly. Without it, each phone with a file ios.<id> and a
    // major version of at least 17 is listed: ios.ABC holding "17.4" adds "ABC", and one holding
    // "16.7" is left out.
    if (auto serves = readFile(ctx.state / "tunneld.serves")) {
        listed = *serves;
    } else {
        std::error_code error;
        // With the error code, a state folder that cannot be read yields no entries and does not
        // throw.
        for (const auto& entry : fs::directory_iterator(ctx.state, error)) {
            const std::string name = textOf(entry.path().filename());
            if (!startsWith(name, "ios.")) continue;
            if (std::atoi(readFile(entry.path()).value_or("0").c_str()) >= 17) listed += name.substr(4) + "\n";
        }
    }
    // Written before the service starts, because tunnelListing answers from this file.
    writeFile(ctx.state / "tunneld.devices", listed);
    if (daemonize) {
        // It outlives whoever started it: out of the caller's job where that allows it.
        const std::vector<std::wstring> arguments{L"--fake-serve", wide(port)};
        HANDLE service = startSelf(arguments, CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
        // Windows refuses to create a process with the breakaway flag when the job forbids it. The
        // second try then starts the service inside the job.
        if (!service) service = startSelf(arguments, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
        if (!service) leave(1);
        // The service's pid and not this process's own, which ends in a moment: tunneldRunning
        // checks whether it lives.
        writeFile(ctx.state / "tunneld.pid", std::to_string(GetProcessId(service)) + "\n");
        CloseHandle(service);
        logRecord("INFO", "starting Tunneld 127.0.0.1:" + port, "pymobiledevice3.cli.remote");
        leave(0);
    }
    writeFile(ctx.state / "tunneld.pid", std::to_string(GetCurrentProcessId()) + "\n");
    const std::vector<std::string> started = lines(fill(transcript("tunneld-run.err")));
    // Only the first four lines of the recording are said, with the port in use in place of the
    // recorded one.
    for (std::size_t i = 0; i < started.size() && i < 4; ++i) {
        std::string line = started[i];
        replaceAll(line, "49151", port);
        err(line + "\n");
    }
    serveListing(static_cast<unsigned short>(std::atoi(port.c_str())));
}

// Reached as a program of its own or from python with "-m". The commands it calls end the process
// themselves, so the conditions need no else.
[[noreturn]] void pymobiledevice3(const std::vector<std::string>& args) {
    // After "python -m pymobiledevice3" this is a second line in calls.log, under the module's
    // name; python has already logged the call under its own.
    logCall(args);
    const std::string one = args.size() > 0 ? args[0] : std::string();
    const std::string two = args.size() > 1 ? args[1] : std::string();
    if (one == "version") {
        respond("version");
        // The version installed in the environment comes before the pmd3.version option.
        out(ctx.pmd3Version.value_or(option("pmd3.version", "4.14.6")) + "\n");
        leave(0);
    }
    if (one == "usbmux" && two == "list") {
        usbmuxdGuard("usbmux-list-no-usbmuxd");
        if (args.size() > 2 && args[2] == "--simple") {
            // The two connection kinds have separate keys, so a test can list a phone on one and
            // not on the other. Without a canned list the answer is the recorded empty one.
            if (args.size() > 3 && args[3] == "--usb") respond("usbmux-list-simple-usb");
            if (args.size() > 3 && args[3] == "--network") respond("usbmux-list-simple-network");
            replay("usbmux-list-empty");
        }
        respond("usbmux-list");
        replay("usbmux-list-empty");
    }
    if (one == "developer" && (two == "simulate-location" || two == "dvt")) simulate(args);
    if (one == "remote" && two == "tunneld") tunneld(args);
    if (one == "lockdown" || one == "amfi" || one == "mounter") {
        err("fake pymobiledevice3: " + one + " is not modelled on Windows\n");
        leave(3);
    }
    usageError("", "COMMAND [ARGS]...", "No such command '" + one + "'.");
}

// ---- Python ----

std::string jsonEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

[[noreturn]] void python(const std::vector<std::string>& args) {
    logCall(args);
    // An environment's interpreter lies in <env>\Scripts, beside its pyvenv.cfg one folder up.
    const fs::path envRoot = ctx.self.parent_path().parent_path();
    // Decides what pip and "-m pymobiledevice3" do: only an interpreter inside an environment can
    // have the package.
    const bool inEnv = present(envRoot / "pyvenv.cfg");
    const fs::path package = envRoot / "Lib" / "site-packages" / "pymobiledevice3";
    const std::string first = args.empty() ? std::string() : args[0];
    const std::string version = option("python.version", "3.12.4");
    if (first == "--version") {
        respond("version");
        // The test can choose which stream carries the version, so a caller has to look at both.
        if (option("python.version-stream", "stdout") == "stderr") err("Python " + version + "\n");
        else out("Python " + version + "\n");
        leave(0);
    }
    if (first == "-c") {
        // The code given with -c is not run. The answer is a fixed JSON object with the
        // interpreter's path, its version, whether venv is available and the per-user scripts
        // folder.
        respond("query");
        const bool venv = option("python.venv", "yes") == "yes";
        out("{\"executable\": \"" + jsonEscaped(option("python.executable", textOf(ctx.self))) + "\", \"version\": \"" +
            version + "\", \"venv\": " + (venv ? "true" : "false") + ", \"userScripts\": \"" +
            jsonEscaped(textOf(ctx.home / ".local" / "bin")) + "\"}\n");
        leave(0);
    }
    if (first == "-m" && args.size() > 1) {
        if (args[1] == "venv" && args.size() > 2) {
            respond("venv");
            const fs::path target = pathOf(args[2]);
            std::error_code error;
            if (option("python.venv", "yes") != "yes") {
                // The failed attempt leaves a folder behind with no pyvenv.cfg and no interpreter,
                // so a caller meets a half-made environment.
                fs::create_directories(target / "Scripts", error);
                out("The virtual environment was not created successfully because ensurepip is not\navailable.  On "
                    "Debian/Ubuntu systems, you need to install the python3-venv\npackage using the following "
                    "command.\n\n    apt install python3.12-venv\n");
                leave(1);
            }
            fs::create_directories(target / "Scripts", error);
            fs::create_directories(target / "Lib" / "site-packages", error);
            // This file is what makes the new interpreter see itself as inside an environment.
            writeFile(target / "pyvenv.cfg",
                      "home = C:\\Python312\ninclude-system-site-packages = false\nversion = 3.12.4\n");
            // The environment's interpreter: this program under the name Windows environments give it.
            fs::copy_file(ctx.self, target / "Scripts" / "python.exe", fs::copy_options::overwrite_existing, error);
            // Named after the copied python.exe, as readSidecar looks for it, so the new
            // interpreter answers from the same state folder.
            writeFile(target / "Scripts" / "python.fake", ctx.sidecar);
            leave(0);
        }
        if (args[1] == "pip") {
            if (args.size() < 3 || args[2] != "install") leave(2);
            respond("pip-install");
            std::string requirement;
            bool user = false;
            for (const std::string& a : args) {
                if (startsWith(a, "pymobiledevice3")) requirement = a;
                if (a == "--user") user = true;
            }
            // 17 is the length of "pymobiledevice3==", so "pymobiledevice3==4.20.0" installs
            // 4.20.0. A requirement without an exact version gets 4.14.6.
            std::string wanted = startsWith(requirement, "pymobiledevice3==") ? requirement.substr(17) : "4.14.6";
            std::error_code error;
            if (inEnv) {
                if (user) {
                    err("ERROR: Can not perform a '--user' install. User site-packages are not visible in this "
                        "virtualenv.\n");
                    leave(1);
                }
                fs::create_directories(package, error);
                // The file's presence is what "-m pymobiledevice3" tests for, and VERSION is what
                // its "version" command then prints.
                writeFile(package / "__main__.py", "");
                writeFile(package / "VERSION", wanted + "\n");
            } else if (auto launcher = readFile(ctx.state / "pymobiledevice3.launcher")) {
                // pip --user puts the launcher into the per-user scripts folder.
                const fs::path bin = ctx.home / ".local" / "bin";
                fs::create_directories(bin, error);
                fs::copy_file(ctx.self, bin / "pymobiledevice3.exe", fs::copy_options::overwrite_existing, error);
                // The launcher file in the state folder is the text of a .fake file; written
                // beside the copied program, it tells that program which tool it is.
                writeFile(bin / "pymobiledevice3.fake", *launcher);
            }
            out("Collecting " + requirement + "\nSuccessfully installed pymobiledevice3-" + wanted + "\n");
            leave(0);
        }
        if (args[1] == "pymobiledevice3") {
            if (!inEnv || !present(package / "__main__.py")) {
                err(textOf(ctx.self) + ": No module named pymobiledevice3\n");
                leave(1);
            }
            // From here the process is the other tool: canned answers, the call log and the .child
            // file go by the new name. The change must come before the call below, which logs
            // first.
            ctx.tool = "pymobiledevice3";
            ctx.prog = textOf(ctx.self) + " -m pymobiledevice3";
            ctx.pmd3Version = trimmed(readFile(package / "VERSION").value_or(""));
            // Drops "-m" and the module's name, so the arguments look as they do for the program
            // of its own.
            pymobiledevice3(std::vector<std::string>(args.begin() + 2, args.end()));
        }
    }
    err(textOf(ctx.self) + ": can't open file '" + first + "': [Errno 2] No such file or directory\n");
    leave(2);
}

bool readSidecar() {
    // "python.exe" has "python.fake" beside it. A copy of the path is changed, since
    // replace_extension works in place.
    const fs::path sidecar = fs::path(ctx.self).replace_extension(L".fake");
    const auto text = readFile(sidecar);
    if (!text) return false;
    ctx.sidecar = *text;
    for (const std::string& line : lines(*text)) {
        // Split at the first "=", so a value may contain further ones. Lines without one are
        // skipped.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "tool") ctx.tool = value;
        if (key == "state") ctx.state = pathOf(value);
        if (key == "home") ctx.home = pathOf(value);
        if (key == "transcripts") ctx.transcripts = pathOf(value);
    }
    // A tool without a name or a state folder cannot answer. The home and transcripts lines may be
    // missing.
    return !ctx.tool.empty() && !ctx.state.empty();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The scripts' line feeds, unchanged.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Set before the helper branches, because startSelf needs it to start a copy.
    ctx.self = selfPath();
    // A helper: sleeps until killed, or until the process it watches ends.
    if (argc >= 2 && std::wcscmp(argv[1], L"--fake-sleep") == 0) {
        if (argc >= 3) {
            HANDLE watched = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
            // The watched process can no longer be opened, so there is nothing to wait for.
            if (!watched) return 0;
            WaitForSingleObject(watched, INFINITE);
            return 0;
        }
        Sleep(INFINITE);
        return 0;
    }
    // A tool that leaves a helper, a sleeping copy of itself: it says the helper's pid and ends
    // (--fake-leave-helper), or says its own pid and the helper's and waits for the helper
    // (--fake-hold-helper), as `sleep & echo $!` and `sleep & echo $$ $!; wait` in a shell.
    const bool leaves = argc >= 2 && std::wcscmp(argv[1], L"--fake-leave-helper") == 0;
    const bool holds = argc >= 2 && std::wcscmp(argv[1], L"--fake-hold-helper") == 0;
    if (leaves || holds) {
        // No pid is passed, so this helper goes on after its parent ends; that is the case these
        // two modes produce.
        HANDLE helper = startSelf({L"--fake-sleep"}, 0);
        if (!helper) return 1;
        out((holds ? std::to_string(GetCurrentProcessId()) + " " : std::string()) +
            std::to_string(GetProcessId(helper)) + "\n");
        if (holds) WaitForSingleObject(helper, INFINITE);
        return 0;
    }
    // The helper modes above need no .fake file and come first. --fake-serve comes after, because
    // it reads the phones from the state folder.
    if (!readSidecar()) {
        std::fprintf(stderr, "fake tool: no readable .fake file beside %s\n", textOf(ctx.self).c_str());
        // 127 is the code a shell gives for a command it cannot find.
        return 127;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"--fake-serve") == 0) {
        serveListing(static_cast<unsigned short>(std::wcstoul(argv[2], nullptr, 10)));
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    // The three functions do not return, so reaching the lines below means the name is none of
    // these.
    if (ctx.tool == "adb") adb(args);
    if (ctx.tool == "pymobiledevice3") pymobiledevice3(args);
    if (ctx.tool == "python3" || ctx.tool == "python" || ctx.tool == "py") python(args);
    // A tool that is not imitated is still recorded, so a test can see that it was called.
    logCall(args);
    std::fprintf(stderr, "fake tool: %s is not modelled on Windows\n", ctx.tool.c_str());
    return 127;
}
