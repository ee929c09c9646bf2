// The built Windows program in a real window station (on Windows, or under wine on Xvfb): started
// as a user starts it, its window found among the top-level windows of its process, its control
// interface asked over loopback, a later start handing over through the named pipe, closing and
// the tray's Quit, the session's end. The program keeps its state in the user's own folders, so
// this takes them over: it runs only where that profile is the test's (wine's private prefix), or
// when VEPRA_PROGRAM_TEST_PROFILE=1 says the profile may be overwritten.
#include "foundation/core/json.h"
#include "foundation/storage/atomic_file.h"
#include "route_core/library/route_repository.h"
#include "route_core/parse/route_parser.h"
#include "testing/loopback_http.h"
#include "testing/run_task.h"
#include "testing/wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop_platform/win/win32.h"

#include <dwmapi.h>
#include <shlobj.h>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

constexpr std::chrono::seconds kStart(120);  // a whole application start under wine, loaded
constexpr std::chrono::seconds kReact(60);
constexpr quint16 kControlPort = 8766;

// What Qt's Windows tray icon listens for on its message window (NOTIFYICON_VERSION_4).
constexpr UINT kTrayCallback = WM_APP + 101;

QString knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    QString out;
    if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK) out = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return out;
}

// Where the program keeps its state: the local application data folder under its name, the
// small settings that follow the user in the roaming one (where earlier builds kept everything),
// and the language choice in Documents.
QString supportFolder() { return knownFolder(FOLDERID_LocalAppData) + QStringLiteral("/Vepra"); }
QString roamingFolder() { return knownFolder(FOLDERID_RoamingAppData) + QStringLiteral("/Vepra"); }
QString documentsFolder() { return knownFolder(FOLDERID_Documents); }

// An installed copy when VEPRA_INSTALLED_PROGRAM names one; it then starts with nothing but the
// system's folders on its PATH, so it runs only on the DLLs and plug-ins installed with it.
QString installedProgram() { return qEnvironmentVariable("VEPRA_INSTALLED_PROGRAM"); }

QString programPath() {
    if (!installedProgram().isEmpty()) return QDir::toNativeSeparators(installedProgram());
    QString path = QStringLiteral(VEPRA_PROGRAM);
    // Built on Linux, run under wine: the build folder is on wine's Z: drive.
    if (path.startsWith(QLatin1Char('/'))) path.prepend(QStringLiteral("Z:"));
    return QDir::toNativeSeparators(path);
}

std::wstring titleOf(HWND window) {
    wchar_t buffer[256] = {};
    const int n = GetWindowTextW(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

struct Found {
    DWORD process;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND window, LPARAM context) {
    auto* found = reinterpret_cast<Found*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == found->process) found->windows.push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelsOf(qint64 process) {
    Found found{static_cast<DWORD>(process), {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

// The program's main window: a top-level window of its process at least 600 pixels wide (its
// other windows are the tray's, the pipe's and popups).
std::optional<HWND> mainWindowOf(qint64 process) {
    for (HWND w : topLevelsOf(process)) {
        RECT r{};
        if (GetWindowRect(w, &r) && r.right - r.left >= 600) return w;
    }
    return std::nullopt;
}

std::wstring classOf(HWND window) {
    wchar_t name[128] = {};
    const int n = GetClassNameW(window, name, 128);
    return std::wstring(name, static_cast<std::size_t>(std::max(n, 0)));
}

// Qt's hidden window of the process that the tray icon's clicks are sent to.
std::optional<HWND> trayWindowOf(qint64 process) {
    for (HWND w : topLevelsOf(process)) {
        if (classOf(w).find(L"TrayIconMessageWindow") != std::wstring::npos) return w;
    }
    HWND w = nullptr;
    while ((w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == static_cast<DWORD>(process) && classOf(w).find(L"TrayIconMessageWindow") != std::wstring::npos) return w;
    }
    return std::nullopt;
}

// The classes of the process's top-level windows, for failure messages.
std::string classesOf(qint64 process) {
    std::string out;
    for (HWND w : topLevelsOf(process)) out += QString::fromStdWString(classOf(w)).toStdString() + " ";
    return out;
}

QString clean(const std::wstring& text) { return QString::fromStdWString(text); }

// One run of the program, its output kept.
struct Program {
    QProcess process;
    QByteArray output;

    Program() {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    void start(const QStringList& arguments = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The program draws on the window station, whatever the test runs with.
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!installedProgram().isEmpty()) {
            wchar_t system[MAX_PATH] = {};
            GetSystemDirectoryW(system, MAX_PATH);
            wchar_t windows[MAX_PATH] = {};
            GetWindowsDirectoryW(windows, MAX_PATH);
            e.insert(QStringLiteral("PATH"), QString::fromWCharArray(system) + u';' + QString::fromWCharArray(windows));
        }
        process.setProcessEnvironment(e);
        process.start(programPath(), arguments);
    }
    bool started() { return process.waitForStarted(60000); }
    bool finished(std::chrono::milliseconds patience = kReact) {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, patience);
    }
    bool exitedWithZero() const { return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0; }
    std::string log() const { return output.toStdString(); }

    // The main window once it is shown.
    std::optional<HWND> shownWindow() {
        std::optional<HWND> window;
        waitUntil([&] {
            window = mainWindowOf(process.processId());
            return (window && IsWindowVisible(*window)) || process.state() == QProcess::NotRunning;
        }, kStart);
        if (window && !IsWindowVisible(*window)) window.reset();
        return window;
    }
};

testing_support::HttpMessage ask(const QByteArray& method, const QByteArray& path) {
    const QByteArray request =
        method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8766\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    const auto answers = testing_support::rawExchange(kControlPort, request).answers();
    return answers.isEmpty() ? testing_support::HttpMessage{} : answers.first();
}

const QByteArray kGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <trk><name>Walk by the river</name><trkseg>
    <trkpt lat="35.7000" lon="51.4000"/><trkpt lat="35.7010" lon="51.4010"/><trkpt lat="35.7020" lon="51.4025"/>
  </trkseg></trk>
</gpx>
)";

class WindowsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::runningUnderWine() && qEnvironmentVariable("VEPRA_PROGRAM_TEST_PROFILE") != QLatin1String("1")) {
            GTEST_SKIP() << "takes over this user's Vepra folders: set VEPRA_PROGRAM_TEST_PROFILE=1 to allow it";
        }
        ASSERT_FALSE(supportFolder().startsWith(QStringLiteral("/Vepra")));
        ASSERT_FALSE(roamingFolder().startsWith(QStringLiteral("/Vepra")));
        QDir(supportFolder()).removeRecursively();
        QDir(roamingFolder()).removeRecursively();
        QFile::remove(documentsFolder() + QStringLiteral("/language.json"));
        // As a user left it: the notice accepted and the control interface switched on.
        foundation::writeFileAtomically(supportFolder() + QStringLiteral("/notice.json"), R"({"accepted":true})");
        foundation::writeFileAtomically(supportFolder() + QStringLiteral("/automation.json"), R"({"enabled":true})");
    }
    void TearDown() override {
        // The installer's test goes on with the profile the installed copy made.
        if (qEnvironmentVariable("VEPRA_PROGRAM_TEST_KEEP_PROFILE") == QLatin1String("1")) return;
        QDir(supportFolder()).removeRecursively();
        QDir(roamingFolder()).removeRecursively();
    }

    void chooseLanguage(const char* code) {
        foundation::writeFileAtomically(documentsFolder() + QStringLiteral("/language.json"),
                                        QByteArray(R"({"language":")") + code + "\"}");
    }
};

// The GPX is imported the way the Routes page imports a file, into the library an earlier build
// kept in the roaming profile with the tool's environment and the sign-in session: the start
// moves the library and the environment to the local folder, leaves the session, and lists the
// route.
TEST_F(WindowsProgramTest, TheWindowShowsItsTitleAtItsSizeAndTheControlInterfaceListsAnImportedRoute) {
    const route_core::GeoRoute parsed = route_core::parseUsableRouteFile(kGpx, QStringLiteral("river.gpx"));
    auto library = route_core::routeRepositoryIn(foundation::fixedPath(roamingFolder() + QStringLiteral("/routes")));
    runTask(library.save(kGpx, QStringLiteral("river.gpx"), parsed.name, parsed));
    foundation::writeFileAtomically(roamingFolder() + QStringLiteral("/pymobiledevice3/pyvenv.cfg"), "home = C:\\Python312\n");
    foundation::writeFileAtomically(roamingFolder() + QStringLiteral("/vepra-session.dpapi"), "sealed");
    for (const char* name : {"/notice.json", "/automation.json"}) {
        ASSERT_TRUE(QFile::rename(supportFolder() + QLatin1String(name), roamingFolder() + QLatin1String(name))) << name;
    }

    Program program;
    program.start();
    ASSERT_TRUE(program.started()) << program.process.errorString().toStdString();
    const std::optional<HWND> window = program.shownWindow();
    ASSERT_TRUE(window) << program.log();
    EXPECT_TRUE(waitUntil([&] { return titleOf(*window) == L"وپرا"; }, kReact)) << clean(titleOf(*window)).toStdString();

    // Its inside is 1280 by 720 logical pixels, at the monitor's scale.
    const UINT dpi = GetDpiForWindow(*window) ? GetDpiForWindow(*window) : 96;
    RECT rect{};
    ASSERT_TRUE(GetClientRect(*window, &rect));
    EXPECT_EQ(rect.right - rect.left, MulDiv(1280, static_cast<int>(dpi), 96)) << dpi << " DPI";
    EXPECT_EQ(rect.bottom - rect.top, MulDiv(720, static_cast<int>(dpi), 96)) << dpi << " DPI";

    testing_support::HttpMessage state;
    ASSERT_TRUE(waitUntil([&] {
        state = ask("GET", "/state");
        return state.status() == 200;
    }, kStart)) << "the control interface answers on 127.0.0.1:8766: " << program.log();
    EXPECT_EQ(foundation::decodeJson(state.body)["status"], "idle") << state.body.toStdString();

    const testing_support::HttpMessage routes = ask("GET", "/routes");
    ASSERT_EQ(routes.status(), 200) << routes.body.toStdString();
    const foundation::Json listed = foundation::decodeJson(routes.body)["routes"];
    ASSERT_TRUE(listed.is_array()) << routes.body.toStdString();
    ASSERT_EQ(listed.size(), 1u) << routes.body.toStdString();
    EXPECT_EQ(listed[0]["name"], "Walk by the river") << routes.body.toStdString();
    EXPECT_TRUE(QFileInfo(supportFolder() + QStringLiteral("/routes")).isDir());
    EXPECT_EQ(foundation::readFileIfExists(supportFolder() + QStringLiteral("/pymobiledevice3/pyvenv.cfg")),
              std::optional<QByteArray>("home = C:\\Python312\n"));
    EXPECT_TRUE(QFileInfo(supportFolder() + QStringLiteral("/notice.json")).isFile());
    EXPECT_FALSE(QFileInfo::exists(roamingFolder() + QStringLiteral("/routes")));
    EXPECT_FALSE(QFileInfo::exists(roamingFolder() + QStringLiteral("/pymobiledevice3")));
    EXPECT_EQ(foundation::readFileIfExists(roamingFolder() + QStringLiteral("/vepra-session.dpapi")),
              std::optional<QByteArray>("sealed"));
}

TEST_F(WindowsProgramTest, ALaterStartHandsOverThroughThePipeAndTheRunningWindowComesBack) {
    chooseLanguage("en");
    Program first;
    first.start();
    ASSERT_TRUE(first.started());
    const std::optional<HWND> window = first.shownWindow();
    ASSERT_TRUE(window) << first.log();
    EXPECT_TRUE(waitUntil([&] { return titleOf(*window) == L"Vepra"; }, kReact)) << clean(titleOf(*window)).toStdString();

    const struct {
        const char* name;
        int show;
    } states[] = {{"minimised", SW_MINIMIZE}, {"hidden", SW_HIDE}};
    for (const auto& state : states) {
        ShowWindow(*window, state.show);
        ASSERT_TRUE(waitUntil([&] { return state.show == SW_HIDE ? !IsWindowVisible(*window) : IsIconic(*window) != 0; }))
            << state.name;
        Program second;
        second.start({QStringLiteral("--hidden"), QStringLiteral("ignored")});
        ASSERT_TRUE(second.started()) << state.name;
        ASSERT_TRUE(second.finished(kStart)) << state.name;
        EXPECT_TRUE(second.exitedWithZero()) << state.name << ": " << second.process.exitCode() << " " << second.log();
        EXPECT_FALSE(mainWindowOf(second.process.processId())) << state.name << ": the later start opened no window";
        EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(*window) && !IsIconic(*window); }, kReact))
            << state.name << ": the running window comes back";
        EXPECT_EQ(first.process.state(), QProcess::Running) << state.name;
    }
}

TEST_F(WindowsProgramTest, CloseHidesToTheTrayAndTheTraysQuitEndsWithZero) {
    Program program;
    program.start();
    ASSERT_TRUE(program.started());
    const std::optional<HWND> window = program.shownWindow();
    ASSERT_TRUE(window) << program.log();
    std::optional<HWND> tray;
    ASSERT_TRUE(waitUntil([&] { return (tray = trayWindowOf(program.process.processId())).has_value(); }, kStart))
        << "tray mode is set up: " << classesOf(program.process.processId()) << program.log();

    // Moved and sized by the user: the next start puts it back there.
    const RECT left{60, 50, 60 + 900, 50 + 640};
    SetWindowPos(*window, nullptr, left.left, left.top, left.right - left.left, left.bottom - left.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT now{};
    ASSERT_TRUE(waitUntil([&] { return GetWindowRect(*window, &now) && EqualRect(&now, &left); }, kReact));

    PostMessageW(*window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(*window); }, kReact)) << "a close hides the window";
    EXPECT_EQ(program.process.state(), QProcess::Running) << "and the program stays";

    // The tray icon's menu, as a right click opens it, then its last item ("خروج", Quit).
    const std::vector<HWND> before = topLevelsOf(program.process.processId());
    PostMessageW(*tray, kTrayCallback, MAKEWPARAM(200, 200), MAKELPARAM(WM_CONTEXTMENU, 0));
    std::optional<HWND> menu;
    ASSERT_TRUE(waitUntil([&] {
        for (HWND w : topLevelsOf(program.process.processId())) {
            if (IsWindowVisible(w) && std::find(before.begin(), before.end(), w) == before.end()) menu = w;
        }
        return menu.has_value();
    }, kReact)) << "the tray menu opens: " << program.log();
    PostMessageW(*menu, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(*menu, WM_KEYUP, VK_UP, 0);
    PostMessageW(*menu, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(*menu, WM_KEYUP, VK_RETURN, 0);
    ASSERT_TRUE(program.finished()) << program.log();
    EXPECT_TRUE(program.exitedWithZero()) << program.process.exitCode() << " " << program.log();

    Program again;
    again.start();
    ASSERT_TRUE(again.started());
    const std::optional<HWND> back = again.shownWindow();
    ASSERT_TRUE(back) << again.log();
    EXPECT_TRUE(waitUntil([&] { return GetWindowRect(*back, &now) && EqualRect(&now, &left); }, kReact))
        << "the window comes back where it was left: " << now.left << "," << now.top << " " << now.right - now.left << "x"
        << now.bottom - now.top;
}

TEST_F(WindowsProgramTest, TheSessionsEndEndsTheRunBeforeItsMessageReturns) {
    Program program;
    program.start();
    ASSERT_TRUE(program.started());
    const std::optional<HWND> window = program.shownWindow();
    ASSERT_TRUE(window) << program.log();
    // What a play hands the tools lies in a folder named for the process, which the run's end
    // removes: gone once the message returns, the end ran inside it, as it must, since the system
    // ends the process right after.
    const QString handed = QDir::temp().filePath(QStringLiteral("vepra_%1_sessionend").arg(program.process.processId()));
    ASSERT_TRUE(QDir().mkpath(handed + QStringLiteral("/track")));

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(*window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer));
    EXPECT_NE(answer, 0u) << "the program does not hold the log-off up";
    EXPECT_TRUE(QDir(handed).exists()) << "being asked ends nothing yet";
    ASSERT_TRUE(SendMessageTimeoutW(*window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer));
    EXPECT_FALSE(QDir(handed).exists()) << program.log();

    ASSERT_TRUE(program.finished()) << program.log();
    EXPECT_TRUE(program.exitedWithZero()) << program.process.exitCode() << " " << program.log();
    QDir(handed).removeRecursively();
}

// Sets the user's light/dark choice for programs and tells every window, as the Settings app does.
void chooseAppsTheme(bool light) {
    const DWORD value = light ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                    L"AppsUseLightTheme", REG_DWORD, &value, sizeof value);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
}

std::optional<bool> darkTitleBar(HWND window) {
    BOOL dark = FALSE;
    if (DwmGetWindowAttribute(window, 20, &dark, sizeof dark) != S_OK) return std::nullopt;  // immersive dark mode
    return dark != FALSE;
}

TEST_F(WindowsProgramTest, TheTitleBarFollowsALightOrDarkChoiceWhileItRuns) {
    chooseAppsTheme(true);
    Program program;
    program.start();
    ASSERT_TRUE(program.started());
    const std::optional<HWND> window = program.shownWindow();
    ASSERT_TRUE(window) << program.log();

    for (const bool light : {false, true, false}) {
        chooseAppsTheme(light);
        if (const std::optional<bool> dark = darkTitleBar(*window)) {
            EXPECT_TRUE(waitUntil([&] { return darkTitleBar(*window) == !light; }, kReact)) << "light " << light;
        }
        EXPECT_EQ(program.process.state(), QProcess::Running) << program.log();
    }
    // Wine keeps no title-bar colour to read back; there the program is seen to take the changes.
    EXPECT_TRUE(waitUntil([&] { return ask("GET", "/state").status() == 200; }, kStart)) << program.log();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme");
}

// What Explorer and the installer read from the file without running it.
TEST(WindowsProgramFile, CarriesItsIconItsManifestAndItsVersion) {
    const std::wstring exe = programPath().toStdWString();
    const HMODULE file = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(file) << GetLastError();
    EXPECT_TRUE(FindResourceW(file, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14))) << "the icon group";  // RT_GROUP_ICON
    const HRSRC manifest = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));                // RT_MANIFEST
    ASSERT_TRUE(manifest);
    const HGLOBAL loaded = LoadResource(file, manifest);
    const std::string text(static_cast<const char*>(LockResource(loaded)), SizeofResource(file, manifest));
    EXPECT_NE(text.find("PerMonitorV2"), std::string::npos) << text;
    EXPECT_NE(text.find("asInvoker"), std::string::npos) << text;
    FreeLibrary(file);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (2u << 16) | 24u);
    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904e4\\ProductName", reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Vepra");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
