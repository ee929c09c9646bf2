#pragma once

#include "features/toolchain/domain/pmd3_route.h"

#include <QString>
#include <QStringList>

namespace vepra {

// Argument lists for pymobiledevice3. The location commands take the phone's route: the plain
// group with `--udid` before iOS 17, the DVT group from iOS 17 with the tool's own tunnel
// (`--userspace --udid`) from 17.4 and the tunnel service (`--tunnel`) for 17.0 to 17.3. A udid
// that is not a plain UDID is refused with ArgumentError.
struct Pmd3 {
    static QStringList set(const QString& udid, Pmd3Route route, double lat, double lng);
    // Before iOS 17 the tool wants a timing-randomness number after the file; 0 keeps the
    // track's own times. From iOS 17 it is optional and left out.
    static QStringList playGpx(const QString& udid, const QString& path, Pmd3Route route);
    static QStringList clear(const QString& udid, Pmd3Route route);
    static QStringList developerModeStatus(const QString& udid);
    // Makes Developer Mode's switch appear in the phone's Settings › Privacy & Security (from iOS
    // 16 it is hidden until a developer tool asks for it).
    static QStringList revealDeveloperMode(const QString& udid);
    // Turns Developer Mode on: the phone restarts and the tool confirms the prompt after it. The
    // tool refuses while the phone has a passcode.
    static QStringList enableDeveloperMode(const QString& udid);
    // The phone's lockdown values as JSON (DeviceName, ProductVersion, PasswordProtected, ...).
    static QStringList lockdownInfo(const QString& udid);
    // Mounts the developer disk image the developer commands need (gone after every restart).
    static QStringList autoMount(const QString& udid, Pmd3Route route);
    // The phones usbmuxd knows, as JSON.
    static QStringList listDevices();
    // Only the UDIDs of the phones over USB (or over the network), without asking the phones.
    static QStringList listDeviceIds(bool network);
    static QStringList version();
    // The tunnel service; `daemonize` forks it into the background, which the tool does only on
    // Unix (on Windows it refuses the flag).
    static QStringList tunnelService(bool daemonize);
};

}  // namespace vepra
