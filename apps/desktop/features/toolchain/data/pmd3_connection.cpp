#include "features/toolchain/data/pmd3_connection.h"

#include <array>

namespace vepra {

bool pmd3LostConnection(const QString& failure) {
    // The texts of ConnectionTerminatedError and StreamClosedError (exceptions.py, the raises in
    // service_connection.py and dtx/), which __main__.py counts as a disconnect, and the warning
    // of the tool's own tunnel when its transport dies (remote/userspace_tunnel.py).
    static const std::array<QLatin1String, 6> kLost = {
        QLatin1String("Connection was terminated abruptly"),    QLatin1String("The device closed the stream"),
        QLatin1String("the DTX connection is closed"),          QLatin1String("The DTX service channel is closed"),
        QLatin1String("The connection to the device was lost"), QLatin1String("userspace tunnel transport closed"),
    };
    for (const QLatin1String& text : kLost) {
        if (failure.contains(text, Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace vepra
