/*
 * Checks what may reach a command line and what the pymobiledevice3 command lines look like.
 * Device ids are tested first, then arguments bound for a Windows batch file, then the lists Pmd3
 * builds for each way to a device, the choice of that way from the iOS version, and the input the
 * builders refuse. No process is started: the functions are called directly and their results or
 * exceptions compared.
 */
#include "features/toolchain/data/command_line_safety.h"
#include "features/toolchain/data/pmd3.h"
#include "features/toolchain/data/process_runner.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

// In these rows a serial allows more than a udid: dots, colons and underscores appear only in ids
// that pass as a serial alone. Length counts too: 65 letters are too long for a udid but fine for
// a serial, and 129 are too long for both.
TEST(CommandLineSafety, UdidsAndSerials) {
    struct Case {
        QString id;
        bool udid;
        bool serial;
    } cases[] = {
        {"00008110-001A2B3C4D5E6F70", true, true},
        {"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", true, true},
        {"R58N123", true, true},
        {"192.168.1.5:5555", false, true},
        {"adb-XYZ._adb-tls-connect._tcp", false, true},
        {"emulator-5554", true, true},
        {"", false, false},
        {"a b", false, false},
        {"x&calc", false, false},
        {"x|y", false, false},
        {"%PATH%", false, false},
        {"a\"b", false, false},
        {"a^b", false, false},
        {"tab\tin", false, false},
        {QString::fromUtf8("caf\xc3\xa9"), false, false},
        {QString(65, 'a'), false, true},
        {QString(129, 'a'), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSafeUdid(c.id), c.udid) << c.id.toStdString();
        EXPECT_EQ(isSafeSerial(c.id), c.serial) << c.id.toStdString();
    }
}

TEST(CommandLineSafety, BatchTargetsRefuseCmdMetacharactersOnWindowsOnly) {
    // The same "&" path is tried against several targets, so only the program's extension and the
    // platform decide. A batch file is run by cmd.exe, which reads "&" as the end of a command and
    // "%" as the mark of a variable, even when the arguments were passed separately.
    const QStringList risky{"play", "C:\\a&b\\route.gpx"};
    const QStringList plain{"play", "C:\\Users\\O'Brien\\AppData\\Local\\Temp\\vepra_1\\route.gpx"};
    EXPECT_THROW(checkArgumentsForTarget("C:\\S\\pymobiledevice3.cmd", risky, HostPlatform::windows),
                 ProcessStartException);
    // The extension is matched whatever its case, and "%" is refused like "&".
    EXPECT_THROW(checkArgumentsForTarget("C:\\S\\tool.BAT", {"100%"}, HostPlatform::windows), ProcessStartException);
    // Backslashes, a drive colon, an underscore and an apostrophe must pass, since ordinary
    // Windows paths contain them.
    EXPECT_NO_THROW(checkArgumentsForTarget("C:\\S\\pymobiledevice3.cmd", plain, HostPlatform::windows));
    EXPECT_NO_THROW(checkArgumentsForTarget("C:\\S\\pymobiledevice3.exe", risky, HostPlatform::windows));
    // The platform is a parameter, so the Windows and Linux rules can both be checked on any host;
    // off Windows a ".cmd" name has no special meaning.
    EXPECT_NO_THROW(checkArgumentsForTarget("/opt/tool.cmd", risky, HostPlatform::linuxOs));
}

TEST(Pmd3, ArgumentLists) {
    const QString u = "00008110-001A2B3C4D5E6F70";
    // The blanks show that a path stays one argument, without quotes added.
    const QString f = "/tmp/vepra_x/route with blanks.gpx";
    constexpr auto tunneld = Pmd3Route::tunneld;
    constexpr auto userspace = Pmd3Route::userspace;
    constexpr auto lockdown = Pmd3Route::lockdown;
    struct Case {
        const char* what;
        QStringList actual;
        QStringList expected;
    } cases[] = {
        {"set, tunnel service",
         Pmd3::set(u, tunneld, -33.8688, 151.2093),
         {"developer", "dvt", "simulate-location", "set", "--tunnel", u, "--", "-33.8688", "151.2093"}},
        {"set, own tunnel",
         Pmd3::set(u, userspace, -33.8688, 151.2093),
         {"developer", "dvt", "simulate-location", "set", "--userspace", "--udid", u, "--", "-33.8688", "151.2093"}},
        {"set, udid",
         Pmd3::set(u, lockdown, 52, 4.5),
         {"developer", "simulate-location", "set", "--udid", u, "--", "52.0", "4.5"}},
        {"play, tunnel service",
         Pmd3::playGpx(u, f, tunneld),
         {"developer", "dvt", "simulate-location", "play", "--tunnel", u, f}},
        {"play, own tunnel",
         Pmd3::playGpx(u, f, userspace),
         {"developer", "dvt", "simulate-location", "play", "--userspace", "--udid", u, f}},
        // The tool before iOS 17 wants its timing-randomness number after the file.
        {"play, udid", Pmd3::playGpx(u, f, lockdown), {"developer", "simulate-location", "play", "--udid", u, f, "0"}},
        {"clear, tunnel service",
         Pmd3::clear(u, tunneld),
         {"developer", "dvt", "simulate-location", "clear", "--tunnel", u}},
        {"clear, own tunnel",
         Pmd3::clear(u, userspace),
         {"developer", "dvt", "simulate-location", "clear", "--userspace", "--udid", u}},
        {"clear, udid", Pmd3::clear(u, lockdown), {"developer", "simulate-location", "clear", "--udid", u}},
        {"mount, own tunnel", Pmd3::autoMount(u, userspace), {"mounter", "auto-mount", "--userspace", "--udid", u}},
        {"developer mode", Pmd3::developerModeStatus(u), {"amfi", "developer-mode-status", "--udid", u}},
        {"list", Pmd3::listDevices(), {"usbmux", "list"}},
        {"tunnel service, Unix", Pmd3::tunnelService(true), {"remote", "tunneld", "-d"}},
        {"tunnel service, Windows", Pmd3::tunnelService(false), {"remote", "tunneld"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Versions are compared by their numeric parts, not as decimals: 17.10 has minor 10, above 4, and
// so gets userspace, though 17.1 as a decimal would fall below 17.4. A missing or unreadable minor
// after 17 gives tunneld, and a version with no readable major gives lockdown.
TEST(Pmd3, EachIosVersionGetsItsRoute) {
    struct Case {
        const char* version;
        Pmd3Route route;
    } cases[] = {
        {"16.7.2", Pmd3Route::lockdown}, {"?", Pmd3Route::lockdown},      {"", Pmd3Route::lockdown},
        {"17", Pmd3Route::tunneld},      {"17.0.1", Pmd3Route::tunneld},  {"17.3.1", Pmd3Route::tunneld},
        {"17.4", Pmd3Route::userspace},  {"17.10", Pmd3Route::userspace}, {"18", Pmd3Route::userspace},
        {"26.1", Pmd3Route::userspace},  {"17.x", Pmd3Route::tunneld},
    };
    for (const Case& c : cases) EXPECT_EQ(pmd3RouteForIos(c.version), c.route) << c.version;
}

TEST(Pmd3, RefusesWhatIsNotAUdidOrANumber) {
    EXPECT_THROW(Pmd3::clear("../x", Pmd3Route::tunneld), foundation::ArgumentError);
    EXPECT_THROW(Pmd3::set("../x", Pmd3Route::userspace, 1, 2), foundation::ArgumentError);
    EXPECT_THROW(Pmd3::developerModeStatus("a b"), foundation::ArgumentError);
    // The id is plain letters here, so it is the NaN latitude that has to be refused.
    EXPECT_THROW(Pmd3::set("abc", Pmd3Route::lockdown, std::nan(""), 1), foundation::ArgumentError);
}

}  // namespace
}  // namespace vepra
