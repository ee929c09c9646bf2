#pragma once

#include <QString>
#include <QStringList>

namespace vepra {

// Argument lists for pymobiledevice3: the tunnel form for iOS 17 and later, the --udid form
// before. A udid that is not a plain UDID is refused with ArgumentError.
struct Pmd3 {
    static QStringList set(const QString& udid, bool tunnel, double lat, double lng);
    // Before iOS 17 the tool wants a timing-randomness number after the file; 0 keeps the
    // track's own times.
    static QStringList playGpx(const QString& udid, const QString& path, bool tunnel);
    static QStringList clear(const QString& udid, bool tunnel);
    static QStringList developerModeStatus(const QString& udid);
    // Mounts the developer disk image the developer commands need (gone after every restart).
    static QStringList autoMount(const QString& udid, bool tunnel);
};

}  // namespace vepra
