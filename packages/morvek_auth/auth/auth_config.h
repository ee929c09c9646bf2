#pragma once

#include <QString>

namespace morvek_auth {

// The account service's origin and the maker's API key, both build settings.
QString defaultAuthBaseUrl();
QString defaultApiKey();

}  // namespace morvek_auth
