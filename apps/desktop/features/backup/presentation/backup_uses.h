#pragma once

#include "features/common/application/use.h"

namespace vepra {

class BackupService;

// What the backup screens use. Built by the application's root.
struct BackupUses {
    Use<BackupService> backupService;
};

}  // namespace vepra
