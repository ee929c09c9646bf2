#pragma once

#include "l10n/app_localizations.h"
