#pragma once

#include "app/settings/settings_page_seams.h"
#include "features/backup/presentation/backup_uses.h"
#include "features/common/application/use.h"
#include "features/routing/presentation/routing_uses.h"

namespace vepra {

class AppLanguageSetting;

// What the settings page uses, with what the cards it shows use. Built by the application's root.
struct SettingsUses {
    Use<AppLanguageSetting> appLanguageSetting;
    Use<SettingsPageSeams> settingsPageSeams;
    BackupUses backup;
    RoutingUses routing;
};

}  // namespace vepra
