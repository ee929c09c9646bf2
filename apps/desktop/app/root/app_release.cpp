/*
 * Supplies the build's release text and reshapes it for display by splitting it at the plus sign.
 */
#include "app/root/app_release.h"

#include <QStringList>

namespace vepra {

QString appReleaseText() { return QStringLiteral(VEPRA_RELEASE); }

QString appReleaseShown(const QString& release) {
    const QStringList parts = release.split(QLatin1Char('+'));
    if (parts.size() != 2) return release;
    return parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')');
}

}  // namespace vepra
