#pragma once

#include "l10n/app_localizations.h"

#include <QString>

namespace vepra {

// The sentence for an account code in the language; "failed" and any unknown code read as a
// sign-in that did not work.
QString accountErrorText(const AppLocalizations& l10n, const QString& code);

// The card's line while signed out, and the hint at the top of the sign-in dialog.
QString accountSignedOutHint(const AppLocalizations& l10n);

}  // namespace vepra
