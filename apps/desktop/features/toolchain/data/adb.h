#pragma once

#include <QString>
#include <QStringList>

namespace vepra {

// Argument lists for the adb client. A serial that could change a command line is refused with
// ArgumentError.
struct Adb {
    static QStringList version();
    static QStringList devices();
    static QStringList androidVersion(const QString& serial);
    // Lists installed packages whose name contains `package`.
    static QStringList listPackages(const QString& serial, const QString& package);
    // Forwards a free local port, which adb prints alone, to the companion app's port 8765.
    static QStringList forward(const QString& serial);
    static QStringList removeForward(const QString& serial, int localPort);
    // `activity` as "<package>/<class>".
    static QStringList startActivity(const QString& serial, const QString& activity);
    static QStringList broadcastEnable(const QString& serial, const QString& action);
};

}  // namespace vepra
