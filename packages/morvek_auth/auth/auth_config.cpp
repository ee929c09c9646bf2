/*
 * Turns two build macros into the defaults used for null options.
 */
#include "morvek_auth/auth/auth_config.h"

namespace morvek_auth {

QString defaultAuthBaseUrl() { return QStringLiteral(MORVEK_AUTH_BASE_URL); }
QString defaultApiKey() { return QStringLiteral(MORVEK_API_KEY); }

}  // namespace morvek_auth
