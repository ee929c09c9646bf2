// Exercises the Windows-only sources on Windows itself or under wine: DPAPI, the single-instance
// mutex across processes, the start-up Run value through the real reg tool, the command line as
// UTF-8, window scale and activation, the title-bar setting, job objects, the resources and toasts.
// Prints one line per check and "N passed, N failed" at the end; exits 1 on any failure.

#include "desktop_platform/common/powershell_command.h"
#include "desktop_platform/common/start_entry.h"
#include "desktop_platform/common/window_geometry.h"
#include "desktop_platform/win/command_line.h"
#include "desktop_platform/win/dpapi.h"
#include "desktop_platform/win/job_object.h"
#include "desktop_platform/win/orderly_end.h"
#include "desktop_platform/win/registry.h"
#include "desktop_platform/win/single_instance.h"
#include "desktop_platform/win/win32.h"
#include "desktop_platform/win/window_frame.h"
#include "resource.h"
#include "runner_start.h"
#include "toast_checks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dp = desktop_platform;
using windows_check::run;
using windows_check::selfPath;

namespace {

// Totals for this process alone, raised by check and skip and read at the end of wmain. A child
// started by the checks has its own copies, so its result comes back through its exit code and is
// turned into a check here.
int passed = 0;
int failed = 0;
int skipped = 0;

// The detail is printed only when the check fails, so callers can pass the measured value each
// time without cluttering a good run.
void check(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
        ++passed;
        std::printf("ok - %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL - %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // Flushed at once because output sent to a file or pipe is buffered: if a later check hangs or
    // crashes, the lines before it would otherwise be lost, and they show how far the run came.
    std::fflush(stdout);
}

// A skip is for something this system cannot show, such as no display. It appears in the totals
// but leaves the exit code at 0.
void skip(const std::string& name, const std::string& why) {
    ++skipped;
    std::printf("skip - %s: %s\n", name.c_str(), why.c_str());
}

std::wstring wide(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so the empty text is answered before
    // the call.
    if (utf8.empty()) return {};
    // The first call only measures. Because the length is passed explicitly, no terminator is
    // counted, and n is exactly the number of UTF-16 units the second call writes: the two bytes
    // d9 88 give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Quotes around each item make empty arguments and spaces visible in a failure line: the items a
// and "c d" print as ["a", "c d"], and no items print as [].
std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument must get quotes or it would vanish from the command line. Backslashes
    // alone do not call for quotes, since they are special only in front of a quote mark, so
    // C:\a\b passes through unchanged.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        // Backslashes are gathered as a run because their meaning depends on what follows the run:
        // the end of the argument, a quote mark or an ordinary character.
        std::size_t slashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++slashes;
        }
        if (i == argument.size()) {
            out.append(slashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            // Doubled for the backslashes themselves, plus one to escape the quote mark. One
            // backslash before a quote gives 1 * 2 + 1 = 3 backslashes and then the quote; a bare
            // quote gives one.
            out.append(slashes * 2 + 1, L'\\');
        } else {
            // In front of an ordinary character backslashes stand for themselves, so the run is
            // copied as it is.
            out.append(slashes, L'\\');
        }
        out += argument[i];
    }
    return out + L"\"";
}

// The process id keeps runs side by side apart, and the tick count keeps a later run with a reused
// id apart. Two calls with the same base within one tick return the same name, so each caller here
// passes a base of its own.
std::wstring uniqueName(const wchar_t* base) {
    return std::wstring(base) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
}

void dpapiChecks() {
    // The case with zeros passes its length because a string made from a plain char pointer would
    // stop at the first byte and be empty. It holds 4 bytes and then "tail", 8 in all.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", std::string()},
        {"session text", std::string("{\"refreshToken\":\"r-1\",\"userId\":\"u-1\"}")},
        {"bytes with zeros", std::string("\0\x01\xff\0tail", 8)},
        {"100 KiB", std::string(100 * 1024, 'x')},
    };
    for (const auto& [name, plain] : cases) {
        // Caught for each case, so one that throws is reported under its own name and the
        // remaining cases still run.
        try {
            const std::string sealed = dp::dpapiProtect(plain);
            check(sealed != plain && dp::dpapiUnprotect(sealed) == plain, std::string("DPAPI round trip: ") + name);
        } catch (const std::exception& e) {
            check(false, std::string("DPAPI round trip: ") + name, e.what());
        }
    }
    try {
        std::string sealed = dp::dpapiProtect("secret");
        sealed[sealed.size() - 1] ^= 0x5a;  // inside the blob's signature
        // Only a std::runtime_error counts as the refusal. A normal return leaves this false, and
        // another kind of exception reaches the outer handler, which fails the check with its
        // message.
        bool refused = false;
        try {
            dp::dpapiUnprotect(sealed);
        } catch (const std::runtime_error&) {
            refused = true;
        }
        check(refused, "DPAPI refuses a changed blob");
    } catch (const std::exception& e) {
        check(false, "DPAPI refuses a changed blob", e.what());
    }
}

// The order of the steps matters: a child has to claim and release the name before this process
// takes it, and the later checks rely on this process still holding it. Children answer by exit
// code: 0 for first, 2 for already running, 3 for a failed claim.
void singleInstanceChecks() {
    const std::wstring name = L"Local\\" + uniqueName(L"com.vepra.check.desktop");
    // Nobody holds it yet: a child claims it first, and its guard ends with it.
    check(run(selfPath(), {L"--claim", name}) == 0, "a first start owns the mutex");
    // From here on this process owns the name. The next two checks depend on that, one from
    // another process and one from inside this one.
    check(dp::claimSingleInstance(name) == dp::InstanceClaim::first,
          "a finished first start leaves nothing behind that blocks the next");
    check(run(selfPath(), {L"--claim", name}) == 2, "a second process sees the running copy");
    check(dp::claimSingleInstance(name) == dp::InstanceClaim::alreadyRunning,
          "a second claim inside the holding process is the second too");
    // Only owning it counts: a start that merely looks keeps the mutex in being for a moment.
    const std::wstring looked = L"Local\\" + uniqueName(L"com.vepra.look.desktop");
    // FALSE creates the mutex without owning it, and the handle stays open until the child has
    // ended. The name therefore exists throughout the child's claim; a claim that judged by
    // existence alone would exit with 2 instead of 0.
    HANDLE looking = CreateMutexW(nullptr, FALSE, looked.c_str());
    check(run(selfPath(), {L"--claim", looked}) == 0, "a mutex that another start only looks at is free");
    CloseHandle(looking);

    const std::wstring id = uniqueName(L"com.vepra.runner.desktop");
    check(dp::claimSingleInstance(L"Local\\" + id) == dp::InstanceClaim::first, "runner id claimed here");
    check(run(selfPath(), {L"--runner", id}) == 2, "the runner's start reports the second instance");
    // Exit code 0 means two things held in the child: it saw itself as the second instance, and
    // its argument list was still complete.
    check(run(selfPath(), {L"--runner-second-args", id, L"--hidden"}) == 0,
          "a second start keeps its arguments, for when it runs in the first's place");
    check(run(selfPath(), {L"--runner", uniqueName(L"com.vepra.other.desktop")}) == 0,
          "another application id starts as the first");
    // The child exits with 0 only if its list ends in --hidden and x, so either of the two toast
    // switches left in the list would give 4.
    check(run(selfPath(), {L"--runner-args", uniqueName(L"com.vepra.toast.desktop"), L"--hidden", L"x",
                           L"-ToastActivated", L"-Embedding"}) == 0,
          "a start for a toast hands the application only its own arguments");
}

void argumentChecks() {
    struct Case {
        const wchar_t* commandLine;
        std::vector<std::string> expected;
    };
    // The expected lists leave out the program's own name, so a command line with nothing after it
    // gives an empty list. In the last case a backslash before a quote yields a literal quote
    // inside a word, and a pair of quotes yields an empty argument that must not be dropped.
    const std::vector<Case> cases = {
        {L"Vepra.exe --hidden", {"--hidden"}},
        {L"\"C:\\Program Files\\Vepra\\Vepra.exe\" --hidden x", {"--hidden", "x"}},
        {L"Vepra.exe \"\u0645\u0633\u06cc\u0631 \u0645\u0646.gpx\" --hidden",
         {"\xd9\x85\xd8\xb3\xdb\x8c\xd8\xb1 \xd9\x85\xd9\x86.gpx", "--hidden"}},
        {L"Vepra.exe", {}},
        {L"Vepra.exe a\\\"b \"c d\" \"\"", {"a\"b", "c d", ""}},
    };
    for (const auto& c : cases) {
        const auto got = dp::argumentsUtf8(c.commandLine);
        check(got == c.expected, "arguments of " + dp::utf8FromWide(c.commandLine), joined(got));
    }
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    check(dp::utf8FromWide(lone).empty(), "an unpaired surrogate converts to an empty text");
    check(dp::utf8FromWide(nullptr).empty(), "no text converts to an empty text");
    // Longer than the limit on purpose: the text is cut, not refused. Each x is one byte in UTF-8,
    // so the 32,767 units read show up as the same number of bytes.
    const std::wstring longText(40000, L'x');
    check(dp::utf8FromWide(longText.c_str()).size() == 32767, "a text is read up to 32,767 units");
    check(dp::utf8FromWide(L"\u0648\u067e\u0631\u0627") == "\xd9\x88\xd9\xbe\xd8\xb1\xd8\xa7", "Persian to UTF-8");

    // Through a real process: its own command line, as Windows hands it over.
    check(run(selfPath(), {L"--args", L"--hidden", L"\u0645\u0633\u06cc\u0631 \u0645\u0646", L"x"}) == 0,
          "a started process reads its Persian arguments as UTF-8");
}

// Works on the current user's real registry. The Run value has a name made from the process id and
// is deleted afterwards, and the theme setting is read first so that it can be put back.
void registryChecks() {
    // Holds both a space and Persian letters, so the value survives the trip through reg only if
    // the quoting and the conversion to UTF-16 are both right.
    const std::string executable = "C:\\Program Files\\\xd9\x88\xd9\xbe\xd8\xb1\xd8\xa7\\Vepra.exe";
    const std::string value = dp::runValueText(executable);
    check(value == "\"" + executable + "\" --hidden", "the Run value is the quoted path and --hidden", value);
    const std::string valueName = "VepraCheck" + std::to_string(GetCurrentProcessId());
    std::vector<std::wstring> arguments;
    // The arguments come as UTF-8 and are widened one by one. The value already contains quote
    // marks, which run escapes again so that reg receives them as part of one argument.
    for (const auto& a : dp::regAddArguments(valueName, value)) arguments.push_back(wide(a));
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // Started by its full path in the system directory, so the search path has no say in which
    // reg.exe runs.
    const int code = run(std::wstring(system) + L"\\reg.exe", arguments);
    check(code == 0, "reg add exits 0", std::to_string(code));
    const std::wstring runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    DWORD size = 0;
    std::wstring stored;
    // With no buffer given, the call only reports the size in bytes, terminator included. If the
    // value is missing, stored stays empty and the check below fails.
    if (RegGetValueW(HKEY_CURRENT_USER, runKey.c_str(), wide(valueName).c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) == ERROR_SUCCESS) {
        stored.resize(size / sizeof(wchar_t));
        RegGetValueW(HKEY_CURRENT_USER, runKey.c_str(), wide(valueName).c_str(), RRF_RT_REG_SZ, nullptr,
                     stored.data(), &size);
        // The string still holds the terminator that was part of the size, and a std::wstring
        // counts it when comparing. Cutting at the first zero leaves just the text.
        stored.resize(wcsnlen(stored.c_str(), stored.size()));
    }
    check(stored == wide(value), "the stored Run value reads back unchanged", dp::utf8FromWide(stored.c_str()));
    // Written again at the next start: the value is replaced, not duplicated.
    check(run(std::wstring(system) + L"\\reg.exe", arguments) == 0, "writing it again succeeds");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey.c_str(), wide(valueName).c_str());

    const std::wstring personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    auto setLight = [&](DWORD light) {
        RegSetKeyValueW(HKEY_CURRENT_USER, personalize.c_str(), L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    };
    // Holds a number only if the user had one set. It must be read before the first setLight call,
    // which overwrites it.
    const auto before = dp::readUserDword(personalize, L"AppsUseLightTheme");
    setLight(0);
    check(dp::systemWantsDarkTitleBar() == std::optional<bool>(true), "AppsUseLightTheme 0 asks for a dark title bar");
    setLight(1);
    check(dp::systemWantsDarkTitleBar() == std::optional<bool>(false), "AppsUseLightTheme 1 keeps it light");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize.c_str(), L"AppsUseLightTheme");
    check(!dp::systemWantsDarkTitleBar().has_value(), "a missing value leaves the title bar alone");
    const wchar_t text[] = L"light";
    // Replaces the number with a text under the same name; the size is in bytes and includes the
    // terminator. It must read as no setting at all, just like the missing value above.
    RegSetKeyValueW(HKEY_CURRENT_USER, personalize.c_str(), L"AppsUseLightTheme", REG_SZ, text, sizeof(text));
    check(!dp::systemWantsDarkTitleBar().has_value(), "a value of another type is not read");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize.c_str(), L"AppsUseLightTheme");
    // Put back only if there was a number before; otherwise the value stays deleted, as it was
    // found.
    if (before) setLight(*before);
}

void geometryChecks() {
    struct Case {
        unsigned dpi;
        dp::WindowRect expected;
    };
    // The expected values are the logical 10,10 1280x720 times dpi / 96 with the fraction dropped,
    // not rounded. At 168 DPI the factor is 1.75, so 10 becomes 17.5 and then 17, while 1280
    // becomes 2240. At 72 DPI 7.5 becomes 7.
    const std::vector<Case> cases = {
        {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},  {144, {15, 15, 1920, 1080}},
        {168, {17, 17, 2240, 1260}}, {192, {20, 20, 2560, 1440}}, {72, {7, 7, 960, 540}},
    };
    for (const auto& c : cases) {
        const auto r = dp::scaledForDpi(dp::kMainWindowLogical, c.dpi);
        check(r == c.expected, "window at " + std::to_string(c.dpi) + " DPI",
              std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                  std::to_string(r.height));
    }
}

std::string described(const dp::WindowRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

// The right and bottom of a RECT lie just past the window, so plain subtraction gives the size. If
// the call fails, the zeroed rectangle comes back as 0,0 0x0.
dp::WindowRect frameOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::vector<dp::WindowRect> monitorWorkAreas() {
    std::vector<dp::WindowRect> areas;
    // The callback captures nothing, as a plain Windows callback must, so the vector reaches it as
    // the LPARAM. The pointer to this local is valid because the enumeration finishes before the
    // call returns.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info{};
            // Windows reads the size to tell which form of the structure it was given, and the
            // call fails without it.
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(monitor, &info)) {
                // The work area is the monitor without the taskbar. A monitor left of or above the
                // main one has negative coordinates here.
                const RECT& r = info.rcWork;
                reinterpret_cast<std::vector<dp::WindowRect>*>(data)->push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
            }
            // TRUE continues with the next monitor, even when this one gave no information and was
            // left out of the list.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    return areas;
}

// The first window fits the monitor it opens on, centred in its free room.
void placementChecks(HWND window) {
    const std::vector<dp::WindowRect> areas = monitorWorkAreas();
    check(!areas.empty(), "the monitors' free rooms are known", std::to_string(areas.size()) + " monitors");
    if (areas.empty()) return;
    const dp::WindowRect first = dp::placeFirst(window);
    // One monitor alone must hold the whole window; straddling two does not count. Touching the
    // edges is allowed, so a window exactly as large as the room fits.
    const bool inside = std::any_of(areas.begin(), areas.end(), [&](const dp::WindowRect& a) {
        return first.x >= a.x && first.y >= a.y && first.x + first.width <= a.x + a.width && first.y + first.height <= a.y + a.height;
    });
    // Compares the returned rectangle with the real frame too, so a right calculation that never
    // reached the window fails as well.
    check(inside && frameOf(window) == first, "the first window fits a monitor's free room",
          "placed " + described(first) + ", room " + described(areas.front()) + ", got " + described(frameOf(window)));
    // With several monitors it is not known here which one was chosen, so the middle is checked
    // only when there is just one.
    if (areas.size() == 1) {
        const dp::WindowRect& room = areas.front();
        // The free width may be odd, in which case the right gap is one larger. A room 1920 wide
        // and a window 1281 wide leave 639: 319 on the left and 320 on the right.
        check(first.x - room.x == room.x + room.width - (first.x + first.width) ||
                  first.x - room.x + 1 == room.x + room.width - (first.x + first.width),
              "and stands in its middle", described(first));
    }
}

LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

void windowChecks() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DESKTOP_RUNNER_WIN32_WINDOW";
    windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON));
    RegisterClassW(&windowClass);
    // Made small, at 0,0 and without being shown, so the placement below has to move and resize it
    // to pass.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, vepra_runner::kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    // Without a display no window can exist, which says nothing about the code, so the group is
    // skipped instead of failed.
    if (!window) {
        skip("window checks", "no window station (run under a display)");
        return;
    }
    // In a wine prefix made a moment ago the desktop process may still be setting up the display
    // on a loaded machine, so the placement is asked again, with messages handled, until it holds
    // or a limit only a hang reaches.
    unsigned dpi = 0;
    dp::WindowRect placed{};
    RECT rect{};
    bool held = false;
    // Ends at the first round that holds, so a ready system pays no delay; the two minutes apply
    // only while the display is not ready.
    for (const ULONGLONG until = GetTickCount64() + 120'000; !held && GetTickCount64() < until;) {
        // Asked afresh each round, since the answer may change while the display is being set up.
        // The point 10,10 is where the logical window starts.
        dpi = dp::dpiNearest(10, 10);
        placed = dp::placeAtMonitorScale(window, dp::kMainWindowLogical);
        GetWindowRect(window, &rect);
        // Three things must agree: the rectangle the placement returned, the one calculated from
        // the DPI, and the one Windows reports for the window.
        held = placed == dp::scaledForDpi(dp::kMainWindowLogical, dpi) && rect.left == placed.x && rect.top == placed.y &&
               rect.right - rect.left == placed.width && rect.bottom - rect.top == placed.height;
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
        if (!held) Sleep(200);
    }
    check(held, "the window is placed at the monitor's scale (" + std::to_string(dpi) + " DPI)",
          "asked " + std::to_string(placed.x) + "," + std::to_string(placed.y) + " " + std::to_string(placed.width) + "x" +
              std::to_string(placed.height) + ", got " + std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
              std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top));
    dp::applyTitleBarTheme(window);

    // Must come before the window is minimised below, because GetWindowRect then reports the
    // minimised position and not the normal frame.
    placementChecks(window);

    // As the running copy does when a later start hands it the activation over the pipe: its
    // own window, by handle, whether hidden to the notification area or minimised.
    dp::allowOthersToComeForward();
    // Minimised first and hidden second, so both states are in force together. Showing the window
    // alone would leave it minimised, which is why the check after bringForward asks for visible
    // and not iconic.
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_HIDE);
    check(!IsWindowVisible(window), "the window starts hidden and minimised");
    dp::bringForward(window);
    check(IsWindowVisible(window) && !IsIconic(window), "activation shows and restores a hidden, minimised window");
    ShowWindow(window, SW_MINIMIZE);
    dp::bringForward(window);
    check(IsWindowVisible(window) && !IsIconic(window), "and restores a minimised one");
    // No window at all: no check follows, as returning from the call is all that is expected.
    dp::bringForward(nullptr);
    DestroyWindow(window);
}

void jobChecks() {
    // Kept in a string of its own because CreateProcessW may write into the command line it is
    // given, so a constant text cannot be passed.
    std::wstring line = quoted(selfPath()) + L" --wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        check(false, "job object: child started");
        return;
    }
    {
        dp::JobObject job(process.dwProcessId);
        check(job.holds(), "the child is placed in a job");
        // A code that the child never returns by itself (--wait would give 0), so finding 7 below
        // shows that the job ended it.
        job.terminate(7);
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    check(waited == WAIT_OBJECT_0 && code == 7, "ending the job ends the child", std::to_string(code));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    // As the process runner starts its children: suspended, placed in the job, then resumed; the
    // job's last handle closing (as when the application dies) ends the child.
    PROCESS_INFORMATION later{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, dp::suspendedCreationFlag(), nullptr, nullptr,
                        &startup, &later)) {
        check(false, "job object: suspended child started");
        return;
    }
    {
        dp::JobObject job;
        check(job.assign(later.dwProcessId), "the suspended child is placed in a job before it runs");
        BOOL inJob = FALSE;
        check(IsProcessInJob(later.hProcess, nullptr, &inJob) && inJob, "the child is in a job");
        check(dp::resumeProcess(later.dwProcessId), "the suspended child is resumed");
        // The child blocks for good in --wait, so running out of time is the expected result here,
        // and an ended wait would mean it had died early.
        check(WaitForSingleObject(later.hProcess, 200) == WAIT_TIMEOUT, "the resumed child runs");
    }
    // The job object went out of scope at the end of the block above, which closed its handle. The
    // wait has a limit so that a child left running is reported instead of stopping the whole run.
    check(WaitForSingleObject(later.hProcess, 10000) == WAIT_OBJECT_0, "closing the job ends the child");
    CloseHandle(later.hThread);
    CloseHandle(later.hProcess);
}

// Starts this program in `mode` suspended, places it in `job`, lets it run and waits for its end;
// its exit code, or -1.
int runSelfInJob(const std::wstring& mode, HANDLE job) {
    std::wstring line = quoted(selfPath()) + L" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Suspended so that the child is in the job before its first instruction. Otherwise it could
    // start its own child first, and that one would not inherit the job.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The rights cover what the callers do: wait for the process, query its job and end it. The result
// is null when the process can no longer be opened, and the caller closes the handle.
HANDLE openProcess(DWORD pid) { return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid); }

// Set up directly through Windows so that the check picks the exact limits. The caller owns the
// handle, and with the kill-on-close limit closing it ends the processes inside.
HANDLE rawJob(DWORD limits) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = limits;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info));
    return job;
}

// adb's client starts the adb server when none runs, and the server must outlive that call: a
// stand-in client (this program, --spawn-server) starts a long-lived stand-in server and ends.
void adbServerChecks() {
    struct Case {
        const char* what;
        dp::JobObject::Children children;
        bool outlives;
    } cases[] = {
        {"a server started by a call in a job whose children leave outlives the call and its job",
         dp::JobObject::Children::leave, true},
        {"a server started by a call in a plain job ends with it", dp::JobObject::Children::stay, false},
    };
    for (const Case& c : cases) {
        HANDLE server = nullptr;
        {
            // As the process runner starts a tool: suspended, in the job, resumed; the job is ended
            // once the tool has ended.
            dp::JobObject job(c.children);
            std::wstring line = quoted(selfPath()) + L" --spawn-server";
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION client{};
            if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, dp::suspendedCreationFlag(), nullptr,
                                nullptr, &startup, &client)) {
                check(false, c.what, "the client did not start");
                continue;
            }
            job.assign(client.dwProcessId);
            dp::resumeProcess(client.dwProcessId);
            WaitForSingleObject(client.hProcess, 60000);
            DWORD pid = 0;
            // The client's exit code carries the id of the server it started, which is how the id
            // gets across without a pipe or file.
            GetExitCodeProcess(client.hProcess, &pid);
            CloseHandle(client.hThread);
            CloseHandle(client.hProcess);
            // An exit code of 1 means that the client could not start the server, so only larger
            // values are ids. The handle is opened before the job is ended: it keeps the process
            // object in being, so a server that dies can still be waited for.
            server = pid > 1 ? openProcess(pid) : nullptr;
            job.terminate(1);
        }
        if (!server) {
            check(false, c.what, "the server did not start");
            continue;
        }
        // A server meant to survive must still run after half a second. One meant to end gets up
        // to ten seconds, and the wait returns as soon as it does.
        const bool alive = WaitForSingleObject(server, c.outlives ? 500 : 10000) == WAIT_TIMEOUT;
        check(alive == c.outlives, c.what);
        // A surviving server blocks forever in --wait, so it has to be ended here or it would stay
        // behind after the run.
        TerminateProcess(server, 0);
        CloseHandle(server);
    }

    // Started on its own: out of the parent's job where that job allows it, else still started.
    struct Start {
        const char* what;
        DWORD limits;
        bool inJob;
    } starts[] = {
        {"a process started outside jobs leaves its parent's job and outlives it",
         JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK, false},
        // Windows refuses the request and the process is started again without it; wine keeps the
        // process in the job by itself. Either way it is started, and ends with that job.
        {"where the parent's job forbids leaving, the process is still started, in that job",
         JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, true},
    };
    for (const Start& c : starts) {
        HANDLE parentJob = rawJob(c.limits);
        // The child runs inside parentJob and starts the waiting process from there, so the limits
        // of that job decide whether the new process may leave.
        const int pid = runSelfInJob(L"--start-outside", parentJob);
        HANDLE started = pid > 1 ? openProcess(static_cast<DWORD>(pid)) : nullptr;
        if (!started) {
            check(false, c.what, "nothing was started: " + std::to_string(pid));
            CloseHandle(parentJob);
            continue;
        }
        BOOL inJob = FALSE;
        // Has to be asked while the job handle is still open. Closing it on the next line is also
        // the event under test, since both cases carry the kill-on-close limit.
        IsProcessInJob(started, parentJob, &inJob);
        CloseHandle(parentJob);
        const bool alive = WaitForSingleObject(started, c.inJob ? 10000 : 500) == WAIT_TIMEOUT;
        // Closing the job ends what is in it.
        check(alive == !c.inJob && (c.inJob || !inJob), c.what,
              std::string(inJob ? "in the job" : "outside the job") + (alive ? ", running" : ", ended"));
        TerminateProcess(started, 0);
        CloseHandle(started);
    }
}

void powershellChecks() {
    // Holds a straight apostrophe and a pair of curly ones. PowerShell takes all three as quote
    // marks in a single-quoted string, so the expected script has each of them doubled.
    const std::string tool = "C:\\Users\\\xd8\xb9\xd9\x84\xdb\x8c's \xe2\x80\x98x\xe2\x80\x99\\pymobiledevice3.exe";
    const std::string script = dp::elevatedTunnelScript(tool);
    check(script ==
              "$ErrorActionPreference = 'Stop'; try { Start-Process -Verb RunAs -WindowStyle Hidden -FilePath "
              "'C:\\Users\\\xd8\xb9\xd9\x84\xdb\x8c''s "
              "\xe2\x80\x98\xe2\x80\x98x\xe2\x80\x99\xe2\x80\x99\\pymobiledevice3.exe' -ArgumentList "
              "'remote','tunneld' } catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }",
          "the elevated script quotes the path", script);
    // The application's own install: its environment's interpreter, then the module and command.
    const std::string own = dp::elevatedTunnelScript("C:\\Users\\Ana Lee\\AppData\\Local\\Vepra\\pymobiledevice3\\Scripts\\python.exe",
                                                     {"-m", "pymobiledevice3", "remote", "tunneld"});
    check(own ==
              "$ErrorActionPreference = 'Stop'; try { Start-Process -Verb RunAs -WindowStyle Hidden -FilePath "
              "'C:\\Users\\Ana Lee\\AppData\\Local\\Vepra\\pymobiledevice3\\Scripts\\python.exe' -ArgumentList "
              "'-m','pymobiledevice3','remote','tunneld' } catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }",
          "the elevated script runs the environment's interpreter with the module", own);
    // The encoded command must be exactly the system's own UTF-16 of the script.
    const std::string encoded = dp::powershellEncodedCommand(script);
    const std::wstring utf16 = wide(script);
    std::string bytes;
    // Low byte first, then high byte: the dollar sign, 0x0024, becomes 24 00. Built here from the
    // system's own conversion, so the result does not depend on the conversion inside
    // powershellEncodedCommand.
    for (wchar_t unit : utf16) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    check(encoded == dp::base64(bytes), "the encoded command is the script's UTF-16LE in base64");
}

// The length comes from SizeofResource because resource data has no terminator. A missing resource
// gives an empty text, in which the searches below find nothing and so fail.
std::string resourceText(const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(nullptr, found)) : std::string();
}

void resourceChecks() {
    check(FindResourceW(nullptr, MAKEINTRESOURCEW(IDI_APP_ICON), MAKEINTRESOURCEW(14)) != nullptr,
          "icon group 101 is in the program");
    // Goes further than the lookup above, which only shows that an entry exists: here the picture
    // itself has to load.
    check(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 32, 32, 0) != nullptr,
          "icon 101 loads at 32 px");
    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    check(manifest.find("level=\"asInvoker\"") != std::string::npos, "the manifest asks for the invoker's rights");
    check(manifest.find(">PerMonitorV2<") != std::string::npos, "the manifest declares per-monitor DPI awareness v2");
    check(manifest.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a") != std::string::npos,
          "the manifest declares Windows 10");

    const std::wstring path = selfPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> block(size);
    // A size of 0 means that there is no version block, and the test stops before asking for it.
    // Without the block the remaining checks have nothing to read.
    if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        check(false, "the version block is readable");
        return;
    }
    // The pointer that comes back lies inside block, so the text is copied out as UTF-8. A key
    // that is not there gives an empty text, which fails its check.
    auto text = [&](const wchar_t* key) {
        wchar_t* value = nullptr;
        UINT length = 0;
        // The eight hex digits name the string table by language and code page and must match the
        // table in the program's resources, or no key is found.
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
        if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value) {
            return std::string();
        }
        return dp::utf8FromWide(value);
    };
    check(text(L"FileVersion") == "1.0.2+24", "file version 1.0.2+24", text(L"FileVersion"));
    check(text(L"ProductVersion") == "1.0.2+24", "product version 1.0.2+24", text(L"ProductVersion"));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Each number packs two parts of 16 bits: 0x00010000 is 1 and 0, and 0x00020018 is 2 and 24,
    // as 0x18 is 24. These and the two texts above have to follow each change of the version.
    check(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
              fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00020018,
          "numeric file version 1.0.2.24");
}

void startEntryChecks() {
    // The value stays one element with its own quotes and nothing escaped; escaping is left to
    // whoever builds the command line, as run does. The final /f lets reg replace an existing
    // value without asking, and run would wait forever on a question.
    check(dp::regAddArguments("Vepra", "\"C:\\V.exe\" --hidden") ==
              std::vector<std::string>{"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "Vepra",
                                       "/t", "REG_SZ", "/d", "\"C:\\V.exe\" --hidden", "/f"},
          "reg arguments, one each");
}

// Runs this program as a child with the creation flags; its exit code, or -1.
int runSelfWithFlags(const std::wstring& mode, DWORD flags) {
    std::wstring line = quoted(selfPath()) + L" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    // The limit keeps a stuck child from stopping the run. If it is still going then, the exit
    // code reads as STILL_ACTIVE, 259, which the caller reports as a failure.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void orderlyEndChecks() {
    check(dp::processRuns(GetCurrentProcessId()), "this process runs");
    {
        std::wstring line = quoted(selfPath()) + L" --exit";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            WaitForSingleObject(process.hProcess, 60000);
            // The handle is still open, so the process object and its id still exist although the
            // process has ended. An answer based only on whether the id can be opened would be
            // wrong here.
            check(!dp::processRuns(process.dwProcessId), "a child that has ended does not run");
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            check(!dp::processRuns(process.dwProcessId), "nor once nothing holds it");
        } else {
            check(false, "orderly end: child started");
        }
    }
    check(!dp::processRuns(0xFFFFFFF1u), "an id no process can have does not run");

    MSG message{};
    message.message = WM_ENDSESSION;
    // Windows sends WM_ENDSESSION after the question has been settled: TRUE when the session
    // really ends, FALSE when the shutdown was called off.
    message.wParam = TRUE;
    check(dp::endsSession(&message), "WM_ENDSESSION with its flag ends the session");
    message.wParam = FALSE;
    check(!dp::endsSession(&message), "WM_ENDSESSION without it does not");
    message.message = WM_QUERYENDSESSION;
    message.wParam = TRUE;
    check(!dp::endsSession(&message), "WM_QUERYENDSESSION only asks");
    check(!dp::endsSession(nullptr), "no message ends nothing");

    // The child needs a console of its own because it sends the event to every process on its
    // console. Sharing this one would deliver the event to the check program too.
    const int code = runSelfWithFlags(L"--console-end", CREATE_NEW_CONSOLE);
    // 10 is the child's answer when the event could not be sent or did not arrive within ten
    // seconds. The other codes above 0 name the step that went wrong.
    if (code == 10) {
        skip("console events end in order", "this system delivers no console control events");
    } else {
        check(code == 0, "a console event asks for the end on a thread of its own and waits until it is done",
              std::to_string(code));
    }
}

// A console event in a process with a console of its own: the handler asks for the end from
// another thread, waits until the end is done, and only then returns.
int consoleEndChild() {
    // Written on the handler's thread and read on the main one, hence the atomics. The event
    // starts as a value that no console event has, because 0 would already mean Ctrl+C.
    struct State {
        std::atomic<DWORD> thread{0};
        std::atomic<unsigned long> event{~0ul};
        HANDLE asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } state;
    const auto onEnd = [](void* context, unsigned long event) {
        auto* s = static_cast<State*>(context);
        s->thread = GetCurrentThreadId();
        s->event = event;
        // Signalled last, so both values are in place when the waiting thread wakes up and reads
        // them.
        SetEvent(s->asked);
    };
    if (!dp::installConsoleEndHandler(onEnd, &state, 30000)) return 3;
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) return 10;
    if (WaitForSingleObject(state.asked, 10000) != WAIT_OBJECT_0) return 10;
    if (state.thread == GetCurrentThreadId()) return 4;
    if (state.event != CTRL_BREAK_EVENT) return 5;
    // Opened while the handler should still be waiting. The end of this thread is then taken as
    // the sign that the handler has returned.
    HANDLE handler = OpenThread(SYNCHRONIZE, FALSE, state.thread);
    if (!handler) return 6;
    // The handler must still be waiting after half a second, because nobody has said that the end
    // is done; the next line does so and should release it.
    const bool waits = WaitForSingleObject(handler, 500) == WAIT_TIMEOUT;
    dp::consoleEndDone();
    const bool returns = WaitForSingleObject(handler, 10000) == WAIT_OBJECT_0;
    CloseHandle(handler);
    dp::removeConsoleEndHandler();
    // Judged only after the handler has been released and removed, so a handler that did not wait
    // does not cut the remaining steps short.
    if (!waits) return 7;
    if (!returns) return 8;
    return 0;
}

// The child modes that the checks above start.
int child(int argc, wchar_t** argv) {
    if (const auto code = windows_check::toastChild(argc, argv)) return *code;
    // Present for certain, since wmain comes here only with at least one argument.
    const std::wstring mode = argv[1];
    if (mode == L"--claim" && argc > 2) {
        switch (dp::claimSingleInstance(argv[2])) {
        case dp::InstanceClaim::first: return 0;
        case dp::InstanceClaim::alreadyRunning: return 2;
        case dp::InstanceClaim::failed: return 3;
        }
    }
    if (mode == L"--runner" && argc > 2) {
        const auto start = vepra_runner::startRunner(argv[2]);
        vepra_runner::finishRunner();
        return start.secondInstance ? 2 : 0;
    }
    if (mode == L"--runner-args" && argc > 2) {
        const auto start = vepra_runner::startRunner(argv[2]);
        vepra_runner::finishRunner();
        // The mode and the id belong to the list because they are arguments of this process like
        // any other. The two toast switches that the parent passed as well must be gone.
        const std::vector<std::string> expected = {"--runner-args", dp::utf8FromWide(argv[2]), "--hidden", "x"};
        return !start.secondInstance && start.arguments == expected ? 0 : 4;
    }
    if (mode == L"--runner-second-args" && argc > 2) {
        const auto start = vepra_runner::startRunner(argv[2]);
        vepra_runner::finishRunner();
        const std::vector<std::string> expected = {"--runner-second-args", dp::utf8FromWide(argv[2]), "--hidden"};
        return start.secondInstance && start.arguments == expected ? 0 : 4;
    }
    if (mode == L"--args") {
        // The same Persian words that argumentChecks passes as UTF-16, here as UTF-8 bytes. Both
        // places have to change together.
        const std::vector<std::string> expected = {"--args", "--hidden", "\xd9\x85\xd8\xb3\xdb\x8c\xd8\xb1 \xd9\x85\xd9\x86",
                                                   "x"};
        return dp::commandLineArgumentsUtf8() == expected ? 0 : 4;
    }
    if (mode == L"--exit") return 0;
    if (mode == L"--spawn-server" || mode == L"--start-outside") {
        // The stand-in server; its id is this process's exit code.
        std::wstring line = quoted(selfPath()) + L" --wait";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION server{};
        const bool outside = mode == L"--start-outside";
        BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                   outside ? dp::outsideJobCreationFlags() : 0, nullptr, nullptr, &startup, &server);
        // A job that does not allow leaving it refuses the request.
        if (!made && outside && GetLastError() == ERROR_ACCESS_DENIED) {
            // Tried only after a refused request, with flags that do not ask to leave the job.
            // Another error is not retried and ends in exit code 1.
            made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, dp::detachedCreationFlags(), nullptr,
                                  nullptr, &startup, &server);
        }
        if (!made) return 1;
        // Closing the handles does not end the server. It lives on after this process, unless a
        // job it belongs to ends it.
        CloseHandle(server.hThread);
        CloseHandle(server.hProcess);
        return static_cast<int>(server.dwProcessId);
    }
    if (mode == L"--console-end") return consoleEndChild();
    if (mode == L"--wait") {
        // Blocks until the job ends this process.
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
        return 0;
    }
    // An unknown mode, or a known one without the argument it needs, ends here with a code that no
    // check expects.
    return 9;
}

}  // namespace

namespace windows_check {

std::wstring selfPath() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    // Built from the returned length, so the unused rest of the buffer stays out. A failed call
    // returns 0 and gives an empty path.
    return std::wstring(buffer, n);
}

// Runs a program with arguments and waits for it; its exit code, or -1 when it did not start.
int run(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    // No separate program name is passed to CreateProcessW, so Windows takes it from the start of
    // this line. A path with spaces must therefore be quoted like any argument.
    std::wstring line = quoted(program);
    for (const auto& a : arguments) line += L" " + quoted(a);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    // Waits without a limit, so only programs that end by themselves may be started through here.
    // The --wait mode is started elsewhere for that reason.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace windows_check

int wmain(int argc, wchar_t** argv) {
    // Any argument turns this process into a child that runs one mode and prints no totals, so the
    // full set of checks is started without arguments.
    if (argc > 1) return child(argc, argv);
    // Run in this order, one after the other. The toast checks are handed check and skip as their
    // Report, so their results land in the same totals.
    const std::vector<std::pair<const char*, std::function<void()>>> groups = {
        {"dpapi", dpapiChecks},       {"single instance", singleInstanceChecks},
        {"arguments", argumentChecks}, {"registry", registryChecks},
        {"geometry", geometryChecks},  {"windows", windowChecks},
        {"jobs", jobChecks},           {"adb server", adbServerChecks},
        {"powershell", powershellChecks},
        {"resources", resourceChecks}, {"start entry", startEntryChecks},
        {"orderly end", orderlyEndChecks},
        {"toasts", [] { windows_check::toastChecks({check, skip}); }},
    };
    for (const auto& [name, run] : groups) {
        // An exception ends only its own group and counts as one failure under that group's name;
        // the groups after it still run.
        try {
            run();
        } catch (const std::exception& e) {
            check(false, std::string(name) + " threw", e.what());
        }
    }
    std::printf("windows_check: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
