#pragma once

#include "features/toolchain/domain/pmd3_route.h"

#include <QList>
#include <QString>

#include <array>

namespace vepra {

enum class DevicePlatform { ios, android };

// "ios" or "android", as the control interface lists them.
QString devicePlatformName(DevicePlatform platform);

// What a phone needs before it can be driven, in the order the screens show them.
// `locked`: an iPhone not yet paired that must be unlocked before it can show the Trust prompt.
// `trustRefused`: an iPhone on which "Don't Trust" was tapped for this computer.
// `iosVersionUnknown`: an iPhone that did not say its iOS version, so the way to reach it is not
// known (before iOS 17, the tool's own tunnel or the tunnel service).
// `noPermission`: adb sees the phone but may not open it over USB (Linux without the udev rules).
// `offline`, `connecting`: adb lists the phone but cannot talk to it, or not yet.
// `otherMode`: adb sees the phone outside Android (recovery, sideload, bootloader, rescue, ...).
// `noSerial`: adb could not read the phone's serial number, so no command can name it.
enum class DeviceState {
    ready,
    developerModeOff,
    needsTrust,
    trustRefused,
    locked,
    iosVersionUnknown,
    usbDebugging,
    noPermission,
    offline,
    connecting,
    otherMode,
    noSerial,
    appMissing,
    unknown
};

inline constexpr std::array<DeviceState, 14> kDeviceStates = {
    DeviceState::ready,        DeviceState::developerModeOff, DeviceState::needsTrust,
    DeviceState::trustRefused, DeviceState::locked,           DeviceState::iosVersionUnknown,
    DeviceState::usbDebugging, DeviceState::noPermission,     DeviceState::offline,
    DeviceState::connecting,   DeviceState::otherMode,        DeviceState::noSerial,
    DeviceState::appMissing,   DeviceState::unknown};

// The member's name ("ready", "developerModeOff", ...).
QString deviceStateName(DeviceState state);
// The fixed English text the control interface puts into its refusals.
QString deviceStateDescription(DeviceState state);

// A phone seen by discovery.
struct Device {
    // The iPhone's UDID or the Android phone's adb serial.
    QString id;
    QString name;
    DevicePlatform platform = DevicePlatform::ios;
    // As the phone reports it; "?" when none was obtained.
    QString osVersion = QStringLiteral("?");
    // "USB" or "Wi-Fi" for an iPhone, "adb" for an Android phone.
    QString connection;
    DeviceState state = DeviceState::unknown;
    // What the tool says to do next, in its own words, when it said something (adb's reason for a
    // phone it may not open); empty otherwise.
    QString hint;
    // adb's own word for the phone's state ("recovery", "authorizing", ...) for an Android phone;
    // empty for an iPhone.
    QString adbState;
    // For an iPhone whose Developer Mode is off: whether the tool made its switch appear in the
    // phone's Settings, and whether it may turn it on from here (the tool refuses while the phone
    // has a passcode).
    bool developerModeRevealed = false;
    bool developerModeEnableOffered = false;

    bool operator==(const Device&) const = default;

    // Whether pymobiledevice3 must reach the phone through its tunnel (iOS 17 and later).
    bool isIos17OrLater() const;
    // How pymobiledevice3 reaches this iPhone (lockdown for anything that is not an iPhone).
    Pmd3Route pmd3Route() const;
    // "iOS 17.4 · USB"
    QString subtitle() const;

    Device withState(DeviceState s) const {
        auto d = *this;
        d.state = s;
        return d;
    }
    Device withConnection(QString v) const {
        auto d = *this;
        d.connection = std::move(v);
        return d;
    }
};

}  // namespace vepra
