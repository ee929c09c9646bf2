#pragma once

#include <QString>

namespace vepra {

// How pymobiledevice3 reaches an iPhone's developer services.
enum class Pmd3Route {
    // Before iOS 17: straight over usbmux (`--udid U`).
    lockdown,
    // iOS 17.4 and later: the tool builds its own tunnel in process (`--userspace --udid U`), with
    // no administrator rights and no tunnel service.
    userspace,
    // iOS 17.0 to 17.3: through the tunnel service (`--tunnel U`), which runs with administrator
    // rights; the phone has no service the tool's own tunnel could use.
    tunneld,
};

// The route for an iOS version text such as "17.3.1"; a text whose major part does not parse
// counts as before iOS 17.
Pmd3Route pmd3RouteForIos(const QString& version);

}  // namespace vepra
