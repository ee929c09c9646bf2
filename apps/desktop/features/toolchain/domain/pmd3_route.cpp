#include "features/toolchain/domain/pmd3_route.h"

#include <QStringList>

namespace vepra {

Pmd3Route pmd3RouteForIos(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    bool ok = false;
    const long long major = parts.value(0).toLongLong(&ok);
    if (!ok || major < 17) return Pmd3Route::lockdown;
    if (major > 17) return Pmd3Route::userspace;
    // "17" alone is 17.0; a minor part that does not parse counts as 0 too.
    const long long minor = parts.size() > 1 ? parts[1].toLongLong() : 0;
    return minor >= 4 ? Pmd3Route::userspace : Pmd3Route::tunneld;
}

}  // namespace vepra
