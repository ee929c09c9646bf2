/*
 * Builds the companion app's identifiers from two compile-time macros; the activity and the action
 * both start with companionPackage().
 */
#include "features/common/domain/companion_app.h"

namespace vepra {

QString companionPackage() { return QStringLiteral(VEPRA_COMPANION_PACKAGE); }

QString companionActivity() { return companionPackage() + QLatin1Char('/') + QStringLiteral(VEPRA_COMPANION_ACTIVITY); }

QString companionEnableAction() { return companionPackage() + QStringLiteral(".API"); }

}  // namespace vepra
