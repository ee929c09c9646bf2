/*
 * Checks how a Device judges its iOS version and how devices, platforms and states turn into the
 * texts people read and the names code uses. The version cases run through a table, while the
 * state texts are compared position by position with kDeviceStates.
 */
#include "features/devices/domain/device.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

// Sets only what the tests vary; the state and connection keep their defaults.
Device phone(DevicePlatform platform, QString version) {
    Device d;
    d.id = "x";
    d.platform = platform;
    d.osVersion = std::move(version);
    return d;
}

// The part before the first dot decides and must be a number as a whole: 17.0.1 and 18 pass,
// 17beta and ? do not. Android never passes, not even with 34.1.
TEST(Device, Ios17OrLater) {
    struct Case {
        DevicePlatform platform;
        QString version;
        bool expected;
    } cases[] = {
        {DevicePlatform::ios, "17.0.1", true},  {DevicePlatform::ios, "18", true},
        {DevicePlatform::ios, "16.7.2", false}, {DevicePlatform::ios, "?", false},
        {DevicePlatform::ios, "", false},       {DevicePlatform::ios, "17beta", false},
        {DevicePlatform::android, "17", false}, {DevicePlatform::android, "34.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(phone(c.platform, c.version).isIos17OrLater(), c.expected) << c.version.toStdString();
    }
}

TEST(Device, SubtitleAndTexts) {
    Device d = phone(DevicePlatform::ios, "17.4").withConnection("USB");
    EXPECT_EQ(d.subtitle(), QString::fromUtf8("iOS 17.4 \u00b7 USB"));
    EXPECT_EQ(phone(DevicePlatform::android, "?").withConnection("adb").subtitle(),
              QString::fromUtf8("Android ? \u00b7 adb"));
    // This list and names below follow the order of kDeviceStates, so a new state needs an entry
    // in both at the same position.
    const QStringList descriptions{"Ready",
                                   "Developer Mode is off",
                                   "Tap Trust on the device",
                                   "The phone refused to trust this computer",
                                   "Unlock the phone",
                                   "The iPhone did not tell its iOS version",
                                   "Allow USB debugging on the phone",
                                   "No permission to use the phone over USB",
                                   "adb reports the phone offline",
                                   "adb is still connecting to the phone",
                                   "The phone is not running Android",
                                   "adb could not read the phone's serial number",
                                   "Vepra app not installed",
                                   QString::fromUtf8("Checking\u2026")};
    const QStringList names{
        "ready",        "developerModeOff", "needsTrust", "trustRefused", "locked",    "iosVersionUnknown",
        "usbDebugging", "noPermission",     "offline",    "connecting",   "otherMode", "noSerial",
        "appMissing",   "unknown"};
    // ASSERT stops the test on a length mismatch, before the loop could index past the end of a
    // shorter list.
    ASSERT_EQ(descriptions.size(), qsizetype(kDeviceStates.size()));
    ASSERT_EQ(names.size(), qsizetype(kDeviceStates.size()));
    for (std::size_t i = 0; i < kDeviceStates.size(); ++i) {
        EXPECT_EQ(deviceStateDescription(kDeviceStates[i]), descriptions[int(i)]);
        EXPECT_EQ(deviceStateName(kDeviceStates[i]), names[int(i)]);
    }
    EXPECT_EQ(devicePlatformName(DevicePlatform::android), "android");
    // d was never given a state here, so this shows that its default is not ready and that
    // comparing devices takes the state into account.
    EXPECT_NE(d, d.withState(DeviceState::ready));
}

}  // namespace
}  // namespace vepra
