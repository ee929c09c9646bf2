#include "features/common/domain/companion_app.h"
#include "features/devices/data/device_scanner.h"
#include "testing/fake_tools.h"
#include "testing/gate.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>

namespace vepra {
namespace {

using testing_support::FakeTools;
using testing_support::runTask;

const QString kPkg = QStringLiteral("app.vepra.companion");

// Only a case with a hanging step sets the limits short.
DeviceScannerSettings settings(std::chrono::milliseconds limit) {
    DeviceScannerSettings s;
    s.companionPackage = kPkg;
    s.toolTimeout = limit;
    s.adbStepTimeout = limit;
    return s;
}

Device dev(QString id, QString name, DevicePlatform p, QString version, QString connection, DeviceState state) {
    return Device{std::move(id), std::move(name), p, std::move(version), std::move(connection), state};
}

QList<Device> scan(const FakeTools&, std::chrono::milliseconds limit = testing_support::kPatience) {
    SystemProcessRunner runner;
    DeviceScanner scanner(runner, settings(limit));
    return runTask(scanner.scan());
}

TEST(ParseAdbDevices, ReadsSerialStateAndModel) {
    const QString text =
        "List of devices attached\r\n"
        "R58N123                device usb:1-1 product:a52 model:Galaxy_A52 device:a52q transport_id:3\r\n"
        "\r\n"
        "emulator-5554\toffline\n"
        "ZX1G22                 recovery usb:2-1 model:Moto\n"
        "192.168.1.5:5555       unauthorized transport_id:7\r"
        "lonely\n";
    EXPECT_EQ(DeviceScanner::parseAdbDevices(text),
              (QList<AdbDeviceRecord>{{"Galaxy A52", "R58N123", "device"},
                                      {"Android phone", "emulator-5554", "offline"},
                                      {"Moto", "ZX1G22", "recovery"},
                                      {"Android phone", "192.168.1.5:5555", "unauthorized"}}));
    // The first line is dropped whatever it holds.
    EXPECT_TRUE(DeviceScanner::parseAdbDevices("R58N123 device model:X\n").isEmpty());
}

// Every state word adb writes (transport.cpp, to_string(ConnectionState)) in the long listing's
// "%-22s %s" form (append_transport), and the "(no serial number)" adb puts for a serial it could
// not read: each line is kept with its state, and every state becomes what the page says of it.
TEST(ParseAdbDevices, KeepsEveryStateAdbWritesAndPhonesWithoutASerial) {
    struct Case {
        const char* line;
        AdbDeviceRecord record;
        DeviceState state;
    } cases[] = {
        {"R58N123                device usb:1-1 product:a52 model:Galaxy_A52 device:a52q transport_id:3",
         {"Galaxy A52", "R58N123", "device"},
         DeviceState::appMissing},
        {"R58N124                offline usb:1-2 transport_id:4",
         {"Android phone", "R58N124", "offline"},
         DeviceState::offline},
        {"R58N125                unauthorized usb:1-3 transport_id:5",
         {"Android phone", "R58N125", "unauthorized"},
         DeviceState::usbDebugging},
        {"R58N126                authorizing usb:1-4 transport_id:6",
         {"Android phone", "R58N126", "authorizing"},
         DeviceState::connecting},
        {"192.168.1.7:5555       connecting transport_id:7",
         {"Android phone", "192.168.1.7:5555", "connecting"},
         DeviceState::connecting},
        {"R58N127                recovery usb:1-5 product:a52 model:Galaxy_A52 device:a52q transport_id:8",
         {"Galaxy A52", "R58N127", "recovery"},
         DeviceState::otherMode},
        {"R58N128                sideload usb:1-6 transport_id:9",
         {"Android phone", "R58N128", "sideload"},
         DeviceState::otherMode},
        {"R58N129                bootloader usb:1-7 transport_id:10",
         {"Android phone", "R58N129", "bootloader"},
         DeviceState::otherMode},
        {"R58N130                rescue usb:1-8 transport_id:11",
         {"Android phone", "R58N130", "rescue"},
         DeviceState::otherMode},
        {"R58N131                host transport_id:12", {"Android phone", "R58N131", "host"}, DeviceState::otherMode},
        {"R58N132                detached usb:1-9 transport_id:13",
         {"Android phone", "R58N132", "detached"},
         DeviceState::offline},
        {"(no serial number)     offline usb:2-1 transport_id:14",
         {"Android phone", "(no serial number)", "offline"},
         DeviceState::noSerial},
        {"(no serial number)     no permissions (missing udev rules? user is in the plugdev group); see "
         "[http://developer.android.com/tools/device.html] usb:2-2 transport_id:15",
         {"Android phone", "(no serial number)", "no permissions",
          "adb: missing udev rules? user is in the plugdev group; see http://developer.android.com/tools/device.html"},
         DeviceState::noPermission},
    };
    QStringList lines;
    QList<AdbDeviceRecord> expected;
    for (const Case& c : cases) {
        lines << c.line;
        expected << c.record;
        EXPECT_EQ(DeviceScanner::parseAdbDevices(QString("List of devices attached\n") + c.line + "\n"),
                  QList<AdbDeviceRecord>{c.record})
            << c.line;
    }
    // Through the scanner, each phone is listed with its state; two without a serial both.
    FakeTools fake({"adb"});
    fake.setAdbDevices(lines);
    const QList<Device> devices = scan(fake);
    ASSERT_EQ(devices.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].state, cases[i].state) << cases[i].line;
        EXPECT_EQ(devices[i].adbState, cases[i].record.state) << cases[i].line;
    }
    EXPECT_EQ(devices[11].id, "(no serial number)");
    EXPECT_EQ(devices[12].id, "(no serial number) 2");
    // A phone without a serial is never named on a command line, and only the ready-looking one
    // is asked for its version and packages.
    for (const QStringList& call : fake.calls("adb")) {
        EXPECT_FALSE(call.join(' ').contains("no serial")) << call.join(' ').toStdString();
        if (call.size() > 1 && call[0] == "-s") {
            EXPECT_EQ(call[1], "R58N123") << call.join(' ').toStdString();
        }
    }
}

// A phone adb may not open (Linux without udev rules for it) is listed with what adb says: its
// state is UsbNoPermissionsShortHelpText() of diagnose_usb.cpp, as Debian's adb 29 prints it.
TEST(ParseAdbDevices, ReadsPhonesWithoutPermissionWithAdbsReason) {
    const QString text =
        "List of devices attached\n"
        "0123456789ABCDEF       no permissions (user in plugdev group; are your udev rules wrong?); see "
        "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:1\n"
        "HT7A41A01234           no permissions (user ana is not in the plugdev group); see "
        "[http://developer.android.com/tools/device.html] usb:1-3 transport_id:4\n"
        "R5CT1234567            no permissions; see [http://developer.android.com/tools/device.html]\n"
        "R5CT7654321            no device here\n";
    EXPECT_EQ(
        DeviceScanner::parseAdbDevices(text),
        (QList<AdbDeviceRecord>{
            {"Android phone", "0123456789ABCDEF", "no permissions",
             "adb: user in plugdev group; are your udev rules wrong?; see http://developer.android.com/tools/device.html"},
            {"Android phone", "HT7A41A01234", "no permissions",
             "adb: user ana is not in the plugdev group; see http://developer.android.com/tools/device.html"},
            {"Android phone", "R5CT1234567", "no permissions",
             "adb: see http://developer.android.com/tools/device.html"},
        }));
}

TEST(DeviceScanner, ListsIphonesOnceEachWithTheirNamesVersionsAndConnections) {
    FakeTools fake({"pymobiledevice3"});
    fake.setUsbmuxList(R"([
    {
        "BuildVersion": "21E236",
        "ConnectionType": "USB",
        "DeviceClass": "iPhone",
        "DeviceName": "Ana's iPhone",
        "Identifier": "00008110-001A2B3C4D5E6F70",
        "ProductType": "iPhone14,5",
        "ProductVersion": "17.4.1",
        "UniqueDeviceID": "00008110-001A2B3C4D5E6F70"
    },
    "not an object",
    {
        "ConnectionType": "Network",
        "DeviceName": "Ana's iPhone",
        "ProductVersion": "17.4.1",
        "UniqueDeviceID": "00008110-001A2B3C4D5E6F70"
    },
    {"Identifier": "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"},
    {"UniqueDeviceID": "00008030-000A", "ConnectionType": "Network", "DeviceName": "Pad", "ProductVersion": 16},
    {"UniqueDeviceID": "", "DeviceName": "no id"},
    {"UniqueDeviceID": "bad udid&calc", "DeviceName": "refused"}
])");
    EXPECT_EQ(scan(fake),
              (QList<Device>{dev("00008110-001A2B3C4D5E6F70", "Ana's iPhone", DevicePlatform::ios, "17.4.1", "USB",
                                 DeviceState::ready),
                             // No version: not taken for one before iOS 17.
                             dev("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", "iPhone", DevicePlatform::ios, "?", "USB",
                                 DeviceState::iosVersionUnknown),
                             dev("00008030-000A", "Pad", DevicePlatform::ios, "16", "Wi-Fi", DeviceState::ready)}));
    const QList<QStringList> calls = fake.calls("pymobiledevice3");
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0], (QStringList{"usbmux", "list"}));
    // The phones are asked at once, so the tool sees them in whatever order the processes start.
    for (const char* udid : {"00008110-001A2B3C4D5E6F70", "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", "00008030-000A"})
        EXPECT_TRUE(calls.mid(1).contains(QStringList{"amfi", "developer-mode-status", "--udid", udid})) << udid;
}

TEST(DeviceScanner, UnexpectedListingsGiveNoIphones) {
    struct Case {
        const char* what;
        QByteArray out;
        int rc;
    } cases[] = {
        {"not JSON", "Traceback (most recent call last):\n", 0},
        {"not a list", R"({"UniqueDeviceID": "abc"})", 0},
        {"failed", R"([{"UniqueDeviceID": "abc"}])", 1},
    };
    for (const Case& c : cases) {
        FakeTools fake({"pymobiledevice3"});
        fake.respond("pymobiledevice3", "usbmux-list", c.out, "", c.rc);
        EXPECT_TRUE(scan(fake).isEmpty()) << c.what;
    }
}

TEST(DeviceScanner, ClassifiesEachIphone) {
    struct Case {
        const char* what;
        QByteArray out, err;
        int rc;
        bool hangs;
        DeviceState state;
    } cases[] = {
        {"Developer Mode on", "true\n", "", 0, false, DeviceState::ready},
        {"Developer Mode off", "false\n", "", 0, false, DeviceState::developerModeOff},
        {"not paired, failing", "", "ERROR Device is not paired with this host\n", 1, false, DeviceState::needsTrust},
        {"trust dialog pending", "", "Please accept the Trust dialog on the device\n", 0, false,
         DeviceState::needsTrust},
        {"true but failing", "true\n", "", 1, false, DeviceState::unknown},
        {"hung", "", "", 0, true, DeviceState::unknown},
    };
    for (const Case& c : cases) {
        FakeTools fake({"pymobiledevice3"});
        fake.setUsbmuxList(R"([{"UniqueDeviceID": "abc-1", "ProductVersion": "17.0"}])");
        if (c.hangs) {
            fake.hang("pymobiledevice3", "amfi-abc-1");
        } else {
            fake.setDeveloperMode("abc-1", c.out, c.err, c.rc);
        }
        const QList<Device> devices = scan(fake, c.hangs ? testing_support::kHangLimit : testing_support::kPatience);
        ASSERT_EQ(devices.size(), 1) << c.what;
        EXPECT_EQ(devices[0].state, c.state) << c.what;
    }
}

// As the real tool answers: it logs the failures it knows as ERROR records and exits 0, and
// before iOS 16 (no Developer Mode) it answers false.
TEST(DeviceScanner, ClassifiesIphonesByTheRealToolsAnswers) {
    struct Case {
        const char* what;
        const char* version;
        QByteArray out, err;
        DeviceState state;
    } cases[] = {
        {"iOS 15 has no Developer Mode", "15.7.9", "false\n", "", DeviceState::ready},
        {"iOS 16 off", "16.1", "false\n", "", DeviceState::developerModeOff},
        {"pairing prompt pending", "17.4", "", FakeTools::pmd3ErrorRecord("Waiting for user dialog approval"),
         DeviceState::needsTrust},
        {"not paired", "15.7.9", "", FakeTools::pmd3ErrorRecord("Device is not paired"), DeviceState::needsTrust},
        {"locked", "17.4", "", FakeTools::pmd3ErrorRecord("Device is password protected. Please unlock and retry"),
         DeviceState::locked},
        {"locked, asked for the passcode", "16.7", "",
         FakeTools::pmd3ErrorRecord("Unlock the device with its passcode and retry."), DeviceState::locked},
        // A service the locked phone refused to start (LockdownClient.start_lockdown_service).
        {"locked, a service refused", "17.4", "",
         FakeTools::pmd3ErrorRecord("The device is protected with a passcode. Unlock it and try again."),
         DeviceState::locked},
        // MissingValueError: the phone has no DeveloperModeStatus before iOS 16.
        {"no such value before iOS 16", "15.7.9", "", FakeTools::pmd3ErrorRecord("No such value."), DeviceState::ready},
        {"no such value from iOS 16", "16.1", "", FakeTools::pmd3ErrorRecord("No such value."), DeviceState::unknown},
        {"unplugged before iOS 16", "15.7.9", "", FakeTools::pmd3ErrorRecord("Device is not connected"),
         DeviceState::unknown},
        {"unplugged", "17.4", "", FakeTools::pmd3ErrorRecord("Device is not connected"), DeviceState::unknown},
        // UserDeniedPairingError's message: "Don't Trust" was tapped.
        {"trust refused", "17.4", "", FakeTools::pmd3ErrorRecord("The user refused to trust this computer."),
         DeviceState::trustRefused},
        // No version: neither the form before iOS 17 nor a tunnel is taken on a guess.
        {"no version, on", "?", "true\n", "", DeviceState::iosVersionUnknown},
        {"no version, off", "", "false\n", "", DeviceState::iosVersionUnknown},
        {"no version, not paired", "?", "", FakeTools::pmd3ErrorRecord("Device is not paired"),
         DeviceState::needsTrust},
    };
    for (const Case& c : cases) {
        FakeTools fake({"pymobiledevice3"});
        fake.setUsbmuxList(QByteArray(R"([{"UniqueDeviceID": "abc-1", "ProductVersion": ")") + c.version + "\"}]");
        fake.setDeveloperMode("abc-1", c.out, c.err, 0);
        const QList<Device> devices = scan(fake, testing_support::kPatience);
        ASSERT_EQ(devices.size(), 1) << c.what;
        EXPECT_EQ(devices[0].state, c.state) << c.what;
    }
}

// The real tool exits 1 after the error record (__main__._report): before iOS 16 "No such value."
// still means there is no Developer Mode to turn on.
TEST(DeviceScanner, AnIphoneBeforeIos16WithNoSuchValueIsReady) {
    FakeTools fake({"pymobiledevice3"});
    fake.setUsbmuxList(R"([{"UniqueDeviceID": "abc-1", "ProductVersion": "15.8"}])");
    fake.setDeveloperMode("abc-1", "", FakeTools::pmd3ErrorRecord("No such value."), 1);
    const QList<Device> devices = scan(fake);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].state, DeviceState::ready);
}

// The tool asks an unpaired phone to pair and waits for the Trust tap without end, having logged
// that it waits: the scan reads that from the killed child, and asks all phones at once, so two
// such phones cost one limit, not two.
TEST(DeviceScanner, PhonesWaitingForTheTrustTapNeedTrustWithinOneLimit) {
    FakeTools fake({"pymobiledevice3"});
    fake.setUsbmuxList(R"([{"UniqueDeviceID": "abc-1", "ProductVersion": "17.4"},
                           {"UniqueDeviceID": "abc-2", "ProductVersion": "16.7"},
                           {"UniqueDeviceID": "abc-3", "ProductVersion": "17.5"}])");
    fake.setUntrusted("abc-1");
    fake.setUntrusted("abc-2");
    fake.setDeveloperMode("abc-3", "true\n");
    // The limit is the listing's and the ready phone's too, which a loaded machine can stretch past
    // a short one: the case runs again with the limit doubled. Asked one after the other, the two
    // waiting phones take two limits whatever the limit.
    for (auto limit = std::chrono::milliseconds(3000);; limit *= 2) {
        QElapsedTimer timer;
        timer.start();
        const QList<Device> devices = scan(fake, limit);
        const qint64 took = timer.elapsed();
        const bool asExpected = devices.size() == 3 && devices[0].state == DeviceState::needsTrust &&
                                devices[1].state == DeviceState::needsTrust && devices[2].state == DeviceState::ready &&
                                took < 2 * limit.count();
        if (asExpected || limit >= std::chrono::milliseconds(24000)) {
            ASSERT_EQ(devices.size(), 3);
            EXPECT_EQ(devices[0].state, DeviceState::needsTrust);
            EXPECT_EQ(devices[1].state, DeviceState::needsTrust);
            EXPECT_EQ(devices[2].state, DeviceState::ready);
            EXPECT_LT(took, 2 * limit.count()) << "the phones were asked one after the other";
            std::printf("[ figures  ] two phones waiting for Trust, limit %lld ms: the scan took %lld ms\n",
                        static_cast<long long>(limit.count()), static_cast<long long>(took));
            return;
        }
        std::printf("[ retry    ] limit %lld ms: %lld phones listed in %lld ms; again with the limit doubled\n",
                    static_cast<long long>(limit.count()), static_cast<long long>(devices.size()),
                    static_cast<long long>(took));
    }
}

// Colour codes after the list, and one entry the parser refuses (a name the tool escaped into a
// lone surrogate), leave the other phones listed.
TEST(DeviceScanner, OneBadEntryOrColoursAfterTheListLeaveTheOtherPhones) {
    FakeTools fake({"pymobiledevice3"});
    fake.respond("pymobiledevice3", "usbmux-list",
                 "\x1b[0m[\n"
                 "  {\"UniqueDeviceID\": \"abc-1\", \"DeviceName\": \"Ana\\udcff\", \"ProductVersion\": \"17.4\"},\n"
                 "  {\"UniqueDeviceID\": \"abc-2\", \"DeviceName\": \"Work [2] {x}\", \"ProductVersion\": \"17.5\"}\n"
                 "]\x1b[0m\n",
                 "", 0);
    fake.setDeveloperMode("abc-2", "true\n");
    SystemProcessRunner runner;
    DeviceScanner scanner(runner, settings(testing_support::kPatience));
    EXPECT_EQ(runTask(scanner.scan()),
              (QList<Device>{dev("abc-2", "Work [2] {x}", DevicePlatform::ios, "17.5", "USB", DeviceState::ready)}));
    // The page says one was left out.
    EXPECT_EQ(scanner.gaps().droppedIphones, QStringList{QString()});
    EXPECT_FALSE(scanner.gaps().overran);
}

// usbmuxd may list a phone over the network before the same phone on its cable: the cable is what
// it uses.
TEST(DeviceScanner, APhoneListedOverTheNetworkFirstIsStillOnItsCable) {
    FakeTools fake({"pymobiledevice3"});
    fake.setUsbmuxList(R"([
    {"ConnectionType": "Network", "DeviceName": "Ana", "ProductVersion": "17.5", "UniqueDeviceID": "abc-1"},
    {"ConnectionType": "USB", "DeviceName": "Ana", "ProductVersion": "17.5", "UniqueDeviceID": "abc-1"},
    {"ConnectionType": "Network", "DeviceName": "Pad", "ProductVersion": "17.5", "UniqueDeviceID": "abc-2"}
])");
    const QList<Device> devices = scan(fake);
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].connection, "USB");
    EXPECT_EQ(devices[1].connection, "Wi-Fi");
}

// The tool asks every phone in one go and fails the whole listing when one of them fails
// (cli/usbmux.py usbmux_list has no catch around create_using_usbmux): the phones are then asked
// one by one, and only the bad one drops, with the tool's words.
TEST(DeviceScanner, AFailedListingIsReadPhoneByPhoneAndDropsOnlyTheBadOne) {
    FakeTools fake({"pymobiledevice3"});
    fake.respond("pymobiledevice3", "usbmux-list", "",
                 FakeTools::pmd3ErrorRecord("Connection was terminated abruptly."), 1);
    fake.respond("pymobiledevice3", "usbmux-list-simple-usb", "[\n    \"abc-1\",\n    \"abc-2\",\n    \"bad&id\"\n]\n");
    fake.respond("pymobiledevice3", "usbmux-list-simple-network", "[\n    \"abc-1\",\n    \"abc-3\"\n]\n");
    fake.setIos("abc-1", "17.5");
    fake.setIos("abc-3", "16.7");
    fake.failDevice("abc-2", "Connection was terminated abruptly.");
    fake.setDeveloperMode("abc-1", "true\n");
    fake.setDeveloperMode("abc-3", "true\n");
    SystemProcessRunner runner;
    DeviceScanner scanner(runner, settings(testing_support::kPatience));
    EXPECT_EQ(runTask(scanner.scan()),
              (QList<Device>{dev("abc-1", "iPhone", DevicePlatform::ios, "17.5", "USB", DeviceState::ready),
                             dev("abc-3", "iPhone", DevicePlatform::ios, "16.7", "Wi-Fi", DeviceState::ready)}));
    EXPECT_EQ(scanner.gaps().droppedIphones, QStringList{"Connection was terminated abruptly."});
    const QList<QStringList> calls = fake.calls("pymobiledevice3");
    EXPECT_TRUE(calls.contains(QStringList({"usbmux", "list", "--simple", "--usb"})));
    EXPECT_TRUE(calls.contains(QStringList({"usbmux", "list", "--simple", "--network"})));
    EXPECT_TRUE(calls.contains(QStringList({"lockdown", "info", "--udid", "abc-2"})));
    for (const QStringList& call : calls) EXPECT_FALSE(call.contains("bad&id"));
}

// From iOS 16 the Developer Mode switch is hidden until a developer tool asks for it: the scan
// asks once per phone, and offers to turn it on from here only for a phone without a passcode.
TEST(DeviceScanner, DeveloperModeOffRevealsTheSwitchOnceAndOffersTurningItOnOnlyWithoutAPasscode) {
    FakeTools fake({"pymobiledevice3"});
    fake.setUsbmuxList(R"([{"UniqueDeviceID": "abc-1", "ProductVersion": "17.5"},
                           {"UniqueDeviceID": "abc-2", "ProductVersion": "16.4"},
                           {"UniqueDeviceID": "abc-3", "ProductVersion": "17.5"}])");
    fake.setDeveloperMode("abc-1", "false\n");
    fake.setDeveloperMode("abc-2", "false\n");
    fake.setDeveloperMode("abc-3", "true\n");
    fake.setOption("passcode.abc-2", "");
    SystemProcessRunner runner;
    DeviceScanner scanner(runner, settings(testing_support::kPatience));
    for (int round = 0; round < 2; ++round) {
        const QList<Device> devices = runTask(scanner.scan());
        ASSERT_EQ(devices.size(), 3);
        EXPECT_EQ(devices[0].state, DeviceState::developerModeOff);
        EXPECT_TRUE(devices[0].developerModeRevealed);
        EXPECT_TRUE(devices[0].developerModeEnableOffered);
        EXPECT_EQ(devices[1].state, DeviceState::developerModeOff);
        EXPECT_TRUE(devices[1].developerModeRevealed);
        EXPECT_FALSE(devices[1].developerModeEnableOffered) << "the tool refuses a phone with a passcode";
        EXPECT_EQ(devices[2].state, DeviceState::ready);
        EXPECT_FALSE(devices[2].developerModeRevealed);
    }
    int reveals = 0;
    for (const QStringList& call : fake.calls("pymobiledevice3")) {
        if (call.mid(0, 2) == QStringList({"amfi", "reveal-developer-mode"})) ++reveals;
        EXPECT_NE(call.mid(0, 2), QStringList({"amfi", "enable-developer-mode"})) << "never without the user";
    }
    EXPECT_EQ(reveals, 2) << "once per phone, not once per scan";

    // Turned on from here: the tool's refusal for the phone with a passcode reaches the page.
    EXPECT_EQ(runTask(scanner.enableDeveloperMode("abc-1")), std::nullopt);
    EXPECT_TRUE(QFile::exists(fake.stateDir() + "/enabled.abc-1"));
    EXPECT_EQ(runTask(scanner.enableDeveloperMode("abc-2")),
              std::optional<QString>("Cannot enable Developer Mode while the device has a passcode set."));
}

// A listing that overran its limit is said, so that the holder tries again.
TEST(DeviceScanner, AnOverrunListingIsToldAsAGap) {
    FakeTools fake({"pymobiledevice3"});
    fake.hang("pymobiledevice3", "usbmux-list");
    SystemProcessRunner runner;
    DeviceScanner scanner(runner, settings(testing_support::kHangLimit));
    EXPECT_TRUE(runTask(scanner.scan()).isEmpty());
    EXPECT_TRUE(scanner.gaps().overran);
    QFile::remove(fake.stateDir() + "/responses/pymobiledevice3/usbmux-list.hang");
    fake.setUsbmuxList("[]");
    EXPECT_TRUE(runTask(scanner.scan()).isEmpty());
    EXPECT_FALSE(scanner.gaps().overran);
}

// Without usbmuxd the tool says so (ConnectionFailedToUsbmuxdError); the scanner keeps its words
// for the page, and forgets them once the tool reaches usbmuxd again.
TEST(DeviceScanner, AMissingUsbmuxdIsToldInTheToolsWords) {
    FakeTools fake({"pymobiledevice3"});
    fake.setUsbmuxdMissing();
    SystemProcessRunner runner;
    DeviceScanner scanner(runner, settings(testing_support::kPatience));
    EXPECT_TRUE(runTask(scanner.scan()).isEmpty());
    EXPECT_EQ(scanner.iphoneServiceFailure(),
              std::optional<QString>("Failed to connect to usbmuxd socket. Make sure it's running."));
    QFile::remove(fake.stateDir() + "/usbmuxd");
    fake.setUsbmuxList(R"([])");
    EXPECT_TRUE(runTask(scanner.scan()).isEmpty());
    EXPECT_EQ(scanner.iphoneServiceFailure(), std::nullopt);
}

TEST(DeviceScanner, ClassifiesEachAndroidPhoneAfterTheIphones) {
    FakeTools fake({"pymobiledevice3", "adb"});
    fake.setUsbmuxList(R"([{"UniqueDeviceID": "abc-1", "DeviceName": "iPhone 15", "ProductVersion": "17.5"}])");
    fake.setAdbDevices({
        "R58N123                device usb:1-1 product:a52 model:Galaxy_A52 device:a52q transport_id:3",
        "PIXEL7                 device usb:1-2 product:panther model:Pixel_7 device:panther transport_id:4",
        "HUAWEI1                unauthorized usb:1-3 transport_id:5",
        "emulator-5554          offline",
        "NOPROP                 device model:Old transport_id:6",
        "0123456789ABCDEF       no permissions (user in plugdev group; are your udev rules wrong?); see "
        "[http://developer.android.com/tools/device.html] usb:1-4 transport_id:7",
    });
    Device noPermission =
        dev("0123456789ABCDEF", "Android phone", DevicePlatform::android, "?", "adb", DeviceState::noPermission);
    noPermission.hint =
        "adb: user in plugdev group; are your udev rules wrong?; see http://developer.android.com/tools/device.html";
    noPermission.adbState = "no permissions";
    Device unauthorized =
        dev("HUAWEI1", "Android phone", DevicePlatform::android, "?", "adb", DeviceState::usbDebugging);
    unauthorized.hint = "adb: check for a confirmation dialog on your device.";
    unauthorized.adbState = "unauthorized";
    fake.setAdbPackages("R58N123", {"com.android.chrome", kPkg});
    fake.setAdbPackages("PIXEL7", {"com.android.chrome"});
    fake.setOption("adb.release.R58N123", "13");
    fake.respond("adb", "getprop-NOPROP", "", "error: closed\n", 1);
    fake.respond("adb", "getprop-PIXEL7", "\n", "", 0);
    const auto android = [](QString id, QString name, QString version, DeviceState state, QString adbState) {
        Device d = dev(std::move(id), std::move(name), DevicePlatform::android, std::move(version), "adb", state);
        d.adbState = std::move(adbState);
        return d;
    };
    EXPECT_EQ(scan(fake),
              (QList<Device>{dev("abc-1", "iPhone 15", DevicePlatform::ios, "17.5", "USB", DeviceState::ready),
                             android("R58N123", "Galaxy A52", "13", DeviceState::ready, "device"),
                             android("PIXEL7", "Pixel 7", "", DeviceState::appMissing, "device"), unauthorized,
                             android("emulator-5554", "Android phone", "?", DeviceState::offline, "offline"),
                             android("NOPROP", "Old", "?", DeviceState::appMissing, "device"), noPermission}));
    const QList<QStringList> calls = fake.calls("adb");
    ASSERT_GE(calls.size(), 3);
    EXPECT_EQ(calls[0], (QStringList{"devices", "-l"}));
    EXPECT_EQ(calls[1], (QStringList{"-s", "R58N123", "shell", "getprop", "ro.build.version.release"}));
    EXPECT_EQ(calls[2], (QStringList{"-s", "R58N123", "shell", "pm", "list", "packages", kPkg}));
    EXPECT_EQ(calls.size(), 7);  // no per-phone steps for unauthorized, offline or forbidden phones
}

TEST(DeviceScanner, MissingToolsGiveEmptyPartsWithoutBareNameStarts) {
    FakeTools fake(QStringList{});
    EXPECT_TRUE(scan(fake).isEmpty());
    EXPECT_TRUE(fake.calls().isEmpty());
}

TEST(DeviceScanner, SkipsSerialsThatCouldChangeACommandLine) {
    FakeTools fake({"adb"});
    fake.setAdbDevices({"bad&serial device model:X", "adb-XYZ._adb-tls-connect._tcp device model:Y"});
    const QList<Device> devices = scan(fake);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].id, "adb-XYZ._adb-tls-connect._tcp");
    for (const QStringList& call : fake.calls("adb")) EXPECT_FALSE(call.contains("bad&serial"));
}

TEST(DeviceScanner, HungAdbStepsCountAsFailed) {
    FakeTools fake({"adb"});
    fake.setAdbDevices({"R58N123 device model:X"});
    fake.hang("adb", "getprop-R58N123");
    fake.setAdbPackages("R58N123", {kPkg});
    const QList<Device> devices = scan(fake, testing_support::kHangLimit);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].osVersion, "?");
    EXPECT_EQ(devices[0].state, DeviceState::ready);
    EXPECT_EQ(DeviceScanner::defaultSettings().companionPackage, companionPackage());
    EXPECT_EQ(DeviceScanner::defaultSettings().adbStepTimeout, std::chrono::seconds(15));
}

// Only pm's own listing can say the app is missing: a package check that overran or failed
// leaves the phone unknown, and an overrun makes the scan incomplete so that it is tried again.
TEST(DeviceScanner, APackageCheckThatOverranOrFailedLeavesThePhoneUnknownNotWithoutTheApp) {
    struct Case {
        const char* what;
        bool hangs;
        DeviceState state;
        bool overran;
    } cases[] = {
        {"hung pm", true, DeviceState::unknown, true},
        {"failed pm", false, DeviceState::unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTools fake({"adb"});
        fake.setAdbDevices({"R58N123 device model:X"});
        fake.setAdbPackages("R58N123", {kPkg});
        if (c.hangs) {
            fake.hang("adb", "pm-R58N123");
        } else {
            fake.respond("adb", "pm-R58N123", "", "error: closed\n", 1);
        }
        SystemProcessRunner runner;
        DeviceScanner scanner(runner, settings(c.hangs ? testing_support::kHangLimit : testing_support::kPatience));
        const QList<Device> devices = runTask(scanner.scan());
        ASSERT_EQ(devices.size(), 1);
        EXPECT_EQ(devices[0].state, c.state) << deviceStateName(devices[0].state).toStdString();
        EXPECT_EQ(scanner.gaps().overran, c.overran);
    }
}

// Holds every run at a gate and records what it was asked.
class GatedRunner final : public ProcessRunner {
public:
    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString e, QStringList a) override {
        throw ProcessStartException(e, a, QStringLiteral("no"), 0);
        co_return std::unique_ptr<RunningProcess>();
    }
    QCoro::Task<ProcessResult> run(QString, QStringList arguments, std::optional<std::chrono::milliseconds>) override {
        asked.append(arguments);
        co_await gate.wait();
        co_return answer;
    }
    testing_support::Gate gate;
    QList<QStringList> asked;
    ProcessResult answer{0, QStringLiteral(R"([{"UniqueDeviceID": "abc-1"}, {"UniqueDeviceID": "abc-2"}])"), QString()};
};

TEST(DeviceScanner, AScanOutlivingItsScannerAsksNothingMore) {
    FakeTools fake({"pymobiledevice3"});
    GatedRunner runner;
    auto scanner = std::make_unique<DeviceScanner>(runner, settings(testing_support::kPatience));
    auto scanning = scanner->scan();
    ASSERT_EQ(runner.asked.size(), 1);
    EXPECT_EQ(runner.asked[0], (QStringList{"usbmux", "list"}));
    scanner.reset();
    runner.gate.open();
    EXPECT_TRUE(runTask(std::move(scanning)).isEmpty());
    EXPECT_EQ(runner.asked.size(), 1) << "no phone is asked after the scanner went away";
}

}  // namespace
}  // namespace vepra
