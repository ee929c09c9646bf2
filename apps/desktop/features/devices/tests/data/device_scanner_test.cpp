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
                                      {"Android phone", "192.168.1.5:5555", "unauthorized"}}));
    // The first line is dropped whatever it holds.
    EXPECT_TRUE(DeviceScanner::parseAdbDevices("R58N123 device model:X\n").isEmpty());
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
    EXPECT_EQ(DeviceScanner::parseAdbDevices(text),
              (QList<AdbDeviceRecord>{
                  {"Android phone", "0123456789ABCDEF", "no permissions",
                   "adb: user in plugdev group; are your udev rules wrong?; see http://developer.android.com/tools/device.html"},
                  {"Android phone", "HT7A41A01234", "no permissions",
                   "adb: user ana is not in the plugdev group; see http://developer.android.com/tools/device.html"},
                  {"Android phone", "R5CT1234567", "no permissions", "adb: see http://developer.android.com/tools/device.html"},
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
              (QList<Device>{
                  dev("00008110-001A2B3C4D5E6F70", "Ana's iPhone", DevicePlatform::ios, "17.4.1", "USB", DeviceState::ready),
                  dev("a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", "iPhone", DevicePlatform::ios, "?", "USB",
                      DeviceState::ready),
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
    EXPECT_EQ(scan(fake), (QList<Device>{dev("abc-2", "Work [2] {x}", DevicePlatform::ios, "17.5", "USB",
                                             DeviceState::ready)}));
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
    Device noPermission = dev("0123456789ABCDEF", "Android phone", DevicePlatform::android, "?", "adb",
                              DeviceState::noPermission);
    noPermission.hint =
        "adb: user in plugdev group; are your udev rules wrong?; see http://developer.android.com/tools/device.html";
    Device unauthorized = dev("HUAWEI1", "Android phone", DevicePlatform::android, "?", "adb", DeviceState::usbDebugging);
    unauthorized.hint = "adb: check for a confirmation dialog on your device.";
    fake.setAdbPackages("R58N123", {"com.android.chrome", kPkg});
    fake.setAdbPackages("PIXEL7", {"com.android.chrome"});
    fake.setOption("adb.release.R58N123", "13");
    fake.respond("adb", "getprop-NOPROP", "", "error: closed\n", 1);
    fake.respond("adb", "getprop-PIXEL7", "\n", "", 0);
    EXPECT_EQ(scan(fake),
              (QList<Device>{
                  dev("abc-1", "iPhone 15", DevicePlatform::ios, "17.5", "USB", DeviceState::ready),
                  dev("R58N123", "Galaxy A52", DevicePlatform::android, "13", "adb", DeviceState::ready),
                  dev("PIXEL7", "Pixel 7", DevicePlatform::android, "", "adb", DeviceState::appMissing),
                  unauthorized,
                  dev("emulator-5554", "Android phone", DevicePlatform::android, "?", "adb", DeviceState::unknown),
                  dev("NOPROP", "Old", DevicePlatform::android, "?", "adb", DeviceState::appMissing),
                  noPermission}));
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
