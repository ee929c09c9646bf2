/*
 * Checks how folders are gathered into a search path, how that path goes into a child process's
 * environment, and how a tool's name is then looked up in those folders. The pure functions take
 * the environment, the platform and the file test as arguments, so the rules of Windows and Linux
 * are both checked on either system. which() and whichPython() use the real process environment
 * and disk, so their tests need the variables to point at temporary folders. There the order of
 * steps matters: files and folders added along the way change what the next lookup must find.
 */
#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

constexpr auto kWin = HostPlatform::windows;
constexpr auto kLinux = HostPlatform::linuxOs;

// Builds the expected per-user Python folders in search order, newest version first: for each
// version the interpreter's folder and its Scripts under local, then Scripts alone under roaming.
// An empty argument stands for an unset or empty variable and leaves its folders out.
QStringList pythonFolders(const QString& local, const QString& roaming) {
    QStringList f;
    for (const char* v : {"314", "313", "312", "311", "310", "39"}) {
        if (!local.isEmpty()) {
            f << local + "\\Programs\\Python\\Python" + v << local + "\\Programs\\Python\\Python" + v + "\\Scripts";
        }
        if (!roaming.isEmpty()) f << roaming + "\\Python\\Python" + v + "\\Scripts";
    }
    return f;
}

TEST(SearchPath, WindowsRules) {
    struct Case {
        const char* what;
        Environment env;
        QStringList expected;
    } cases[] = {
        {"both folders and a PATH with empty pieces",
         {{"LOCALAPPDATA", "C:\\L"}, {"APPDATA", "C:\\A"}, {"PATH", "C:\\X;;C:\\Y;"}},
         QStringList{"C:\\L\\Android\\Sdk\\platform-tools"} + pythonFolders("C:\\L", "C:\\A") +
             QStringList{"C:\\X", "C:\\Y"}},
        {"names in any case", {{"LocalAppData", "C:\\L"}, {"appdata", "C:\\A"}, {"Path", "C:\\X"}},
         QStringList{"C:\\L\\Android\\Sdk\\platform-tools"} + pythonFolders("C:\\L", "C:\\A") + QStringList{"C:\\X"}},
        {"empty LOCALAPPDATA", {{"LOCALAPPDATA", ""}, {"APPDATA", "C:\\A"}}, pythonFolders("", "C:\\A")},
        {"no APPDATA", {{"LOCALAPPDATA", "C:\\L"}},
         QStringList{"C:\\L\\Android\\Sdk\\platform-tools"} + pythonFolders("C:\\L", "")},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(searchPathFor(c.env, kWin), c.expected) << c.what;
    }
    // A count worked out by hand, so the test does not rest on pythonFolders alone: 1 for
    // platform-tools, 6 versions times 3 folders, and the 2 non-empty pieces of PATH make 21.
    EXPECT_EQ(searchPathFor(cases[0].env, kWin).size(), 21);
}

TEST(SearchPath, LinuxRules) {
    // The empty pieces between and after the colons are dropped; a shell would take each as the
    // current directory. The two folders under HOME come ahead of PATH.
    EXPECT_EQ(searchPathFor({{"HOME", "/home/ana"}, {"PATH", "/usr/local/bin::/usr/bin:"}}, kLinux),
              (QStringList{"/home/ana/Android/Sdk/platform-tools", "/home/ana/.local/bin", "/usr/local/bin", "/usr/bin"}));
    // Linux names are case-sensitive.
    EXPECT_EQ(searchPathFor({{"path", "/x"}, {"home", "/h"}}, kLinux), QStringList{});
}

TEST(SearchPath, ChildEnvironmentReplacesPathAndUnbuffersPython) {
    const Environment win{{"LOCALAPPDATA", "C:\\L"}, {"Path", "C:\\X"}, {"TEMP", "C:\\T"},
                          {"PYTHONIOENCODING", "cp1256"}};
    const Environment child = childEnvironmentFor(win, kWin);
    EXPECT_EQ(child.value("PATH"), searchPathFor(win, kWin).join(';'));
    // The old spelling has to go: two entries differing only in case would leave it open which one
    // the child uses.
    EXPECT_FALSE(child.contains("Path"));
    EXPECT_EQ(child.value("TEMP"), "C:\\T");
    EXPECT_EQ(child.value("LOCALAPPDATA"), "C:\\L");
    EXPECT_EQ(child.value("PYTHONUNBUFFERED"), "1");
    // What the application decodes, whatever the user set.
    EXPECT_EQ(child.value("PYTHONIOENCODING"), "utf-8");
    // Four variables went in: Path became PATH, PYTHONIOENCODING got a new value, and
    // PYTHONUNBUFFERED came on top, which makes 5. A larger count would mean a leftover duplicate.
    EXPECT_EQ(child.size(), 5);

    const Environment lin{{"HOME", "/h"}, {"PATH", "/usr/bin"}, {"LANG", "C.UTF-8"}};
    const Environment linChild = childEnvironmentFor(lin, kLinux);
    EXPECT_EQ(linChild.value("PATH"), "/h/Android/Sdk/platform-tools:/h/.local/bin:/usr/bin");
    EXPECT_EQ(linChild.value("LANG"), "C.UTF-8");
    EXPECT_EQ(linChild.value("PYTHONUNBUFFERED"), "1");
    EXPECT_EQ(linChild.value("PYTHONIOENCODING"), "utf-8");
    EXPECT_EQ(linChild.size(), 5);
}

// pymobiledevice3 takes these as device options (cli/cli_common.py, envvar=): one set by the user
// makes every command that names its own way to the phone fail as "mutually exclusive" (exit 2).
TEST(SearchPath, ChildEnvironmentLeavesOutPymobiledevice3sDeviceVariables) {
    const Environment lin{{"PATH", "/usr/bin"},
                          {"PYMOBILEDEVICE3_TUNNEL", "00008110-001A2B3C4D5E6F70"},
                          {"PYMOBILEDEVICE3_USERSPACE", "1"},
                          {"PYMOBILEDEVICE3_NATIVE", "1"},
                          {"PYMOBILEDEVICE3_FORCE_TUNNEL", "1"},
                          {"PYMOBILEDEVICE3_DEFAULT_FALLBACK", "tunneld"},
                          {"PYMOBILEDEVICE3_UDID", "other"},
                          {"pymobiledevice3_userspace", "kept: Linux names are case-sensitive"},
                          {"USBMUXD_SOCKET_ADDRESS", "/run/usbmuxd.other"}};
    const Environment child = childEnvironmentFor(lin, kLinux);
    // The names come from the production list, so one added there is tested here only once lin
    // sets it too.
    for (const QString& name : pmd3DeviceVariables()) EXPECT_FALSE(child.contains(name)) << name.toStdString();
    EXPECT_TRUE(child.contains("pymobiledevice3_userspace"));
    // Where usbmuxd is stays the user's choice.
    EXPECT_EQ(child.value("USBMUXD_SOCKET_ADDRESS"), "/run/usbmuxd.other");

    // Windows names match in any case, so the mixed-case spelling is left out here although its
    // lower-case twin was kept on Linux.
    const Environment win{{"Path", "C:\\X"}, {"Pymobiledevice3_Userspace", "1"}, {"PYMOBILEDEVICE3_TUNNEL", "u"}};
    const Environment winChild = childEnvironmentFor(win, kWin);
    EXPECT_FALSE(winChild.contains("Pymobiledevice3_Userspace"));
    EXPECT_FALSE(winChild.contains("PYMOBILEDEVICE3_TUNNEL"));
}

TEST(Which, WindowsCandidatesAndFolderOrder) {
    struct Case {
        const char* what;
        QSet<QString> files;
        std::optional<QString> expected;
    } cases[] = {
        {".exe before .cmd in one folder", {"C:\\A\\python.cmd", "C:\\A\\python.exe"}, "C:\\A\\python.exe"},
        {"an earlier folder wins over a better extension", {"C:\\A\\python.bat", "C:\\B\\python.exe"},
         "C:\\A\\python.bat"},
        {"the bare name last", {"C:\\B\\python"}, "C:\\B\\python"},
        {"nothing", {"C:\\B\\other.exe"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Folders rank above extensions: C:\A\python.bat is the answer although C:\B\python.exe
        // exists. Extensions decide only between files in one folder.
        EXPECT_EQ(whichIn("python", {"C:\\A", "C:\\B"}, [&](const QString& p) { return c.files.contains(p); }, kWin),
                  c.expected)
            << c.what;
    }
}

TEST(Which, LinuxLooksForTheBareNameOnly) {
    QStringList tried;
    // Refusing every path makes the search run to its end, so tried holds each candidate in order;
    // the result itself is not needed.
    whichIn("adb", {"/a", "/b"}, [&](const QString& p) { tried << p; return false; }, kLinux);
    EXPECT_EQ(tried, (QStringList{"/a/adb", "/b/adb"}));
}

TEST(Which, FindsOnlyExecutableFilesOnTheSearchPath) {
    testing_support::FakeTools fake(QStringList{});
    QTemporaryDir second;
#ifdef Q_OS_WIN
    // Any file is a program there (its extension decides, see below); the per-user folders
    // before PATH are a profile of the test's own.
    QTemporaryDir profile;
    const auto native = [](const QString& path) { return QDir::toNativeSeparators(path).toUtf8(); };
    testing_support::ScopedEnv local("LOCALAPPDATA", native(profile.path()));
    testing_support::ScopedEnv roaming("APPDATA", native(profile.path()));
    testing_support::ScopedEnv path("PATH", native(fake.binDir() + ";" + second.path()));
    EXPECT_EQ(which("adb"), std::nullopt);
    const QString real = fake.install("adb", second.path());
    EXPECT_EQ(which("adb"), real);
    QDir().mkpath(fake.binDir() + "/pymobiledevice3.exe");  // a folder is not a tool
    EXPECT_EQ(which("pymobiledevice3"), std::nullopt);
    // Per-user folders come before PATH.
    const QString user = fake.install("adb", profile.path() + "/Android/Sdk/platform-tools");
    EXPECT_EQ(which("adb"), user);
#else
    testing_support::ScopedEnv path("PATH", (fake.binDir() + ":" + second.path()).toUtf8());
    // Created without execute permission, in the earlier PATH folder: it must be passed over, and
    // once the real tool is in the second folder the search has to go on past this file to reach
    // it.
    QFile plain(fake.binDir() + "/adb");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(which("adb"), std::nullopt);
    const QString real = fake.install("adb", second.path());
    EXPECT_EQ(which("adb"), real);
    QDir().mkpath(fake.binDir() + "/pymobiledevice3");  // a folder is not a tool
    EXPECT_EQ(which("pymobiledevice3"), std::nullopt);
    // Per-user folders come before PATH.
    const QString user = fake.install("adb", fake.homeDir() + "/.local/bin");
    // Needs HOME to be the fake's home folder, since .local/bin is taken from there.
    EXPECT_EQ(which("adb"), user);
#endif
}

#ifdef Q_OS_WIN
// Real files on Windows: the extensions in their order, folders in theirs, and a folder with a
// tool's name is not the tool.
TEST(Which, OnWindowsRealFilesAreFoundByTheirExtensions) {
    QTemporaryDir first;
    QTemporaryDir second;
    QTemporaryDir profile;
    const auto touch = [](const QString& path) {
        QFile file(path);
        // The file is closed when the lambda returns, so the lookups that follow see it complete.
        return file.open(QIODevice::WriteOnly) && file.write("MZ") == 2;
    };
    // The per-user folders, which come before PATH, hold nothing here.
    testing_support::ScopedEnv local("LOCALAPPDATA", QDir::toNativeSeparators(profile.path()).toUtf8());
    testing_support::ScopedEnv roaming("APPDATA", QDir::toNativeSeparators(profile.path()).toUtf8());
    testing_support::ScopedEnv path("PATH", QDir::toNativeSeparators(first.path() + ";" + second.path()).toUtf8());
    EXPECT_EQ(which("adb"), std::nullopt);
    // The folder stays for the rest of the test, so the later answers also show that it is skipped
    // each time.
    ASSERT_TRUE(QDir().mkpath(first.filePath("adb.exe")));
    EXPECT_EQ(which("adb"), std::nullopt) << "a folder is not a tool";
    ASSERT_TRUE(touch(second.filePath("adb.cmd")));
    ASSERT_TRUE(touch(second.filePath("adb.exe")));
    // A missing result becomes an empty string and fails the comparison instead of throwing.
    // adb.cmd was created first, so it is the order of extensions that decides, not the order of
    // creation.
    EXPECT_EQ(QDir::fromNativeSeparators(which("adb").value_or("")), second.filePath("adb.exe"));
    ASSERT_TRUE(touch(first.filePath("adb.bat")));
    EXPECT_EQ(QDir::fromNativeSeparators(which("adb").value_or("")), first.filePath("adb.bat"))
        << "an earlier folder wins over a better extension";
    ASSERT_TRUE(touch(second.filePath("python.exe")));
    EXPECT_EQ(QDir::fromNativeSeparators(whichPython().value_or("")), second.filePath("python.exe"));
}
#endif

TEST(Which, PythonPrefersPython3) {
    testing_support::FakeTools fake(QStringList{});
#ifdef Q_OS_WIN
    // There `python` comes before the `py` launcher; the per-user folders hold nothing.
    QTemporaryDir profile;
    testing_support::ScopedEnv local("LOCALAPPDATA", QDir::toNativeSeparators(profile.path()).toUtf8());
    testing_support::ScopedEnv roaming("APPDATA", QDir::toNativeSeparators(profile.path()).toUtf8());
    EXPECT_EQ(whichPython(), std::nullopt);
    const QString launcher = fake.install("py");
    EXPECT_EQ(whichPython(), launcher);
    EXPECT_EQ(whichPython(), fake.install("python3"));
#else
    EXPECT_EQ(whichPython(), std::nullopt);
    // Installed in a folder off the search path and copied under the name python, so the fake is
    // found by that name alone. The copy keeps the execute permission, without which it would be
    // passed over.
    const QString python = fake.install("python3", fake.binDir() + "/../py2");
    QFile::copy(python, fake.binDir() + "/python");
    EXPECT_EQ(whichPython(), fake.binDir() + "/python");
    fake.install("python3");
    EXPECT_EQ(whichPython(), fake.binDir() + "/python3");
#endif
    // The platform is an argument, so both answers are checked on either system.
    EXPECT_EQ(pythonFallbackName(kLinux), "python3");
    EXPECT_EQ(pythonFallbackName(kWin), "python");
}

}  // namespace
}  // namespace vepra
