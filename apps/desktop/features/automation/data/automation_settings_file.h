#pragma once

#include <QString>

namespace vepra {

// `automation.json` in a support folder: {"enabled": true} or {"enabled": false}.
QString automationSettingsPath(const QString& supportFolder);

// True only for a readable file holding an object whose "enabled" is exactly true; anything
// else (no file, unreadable, not JSON, another value) reads as off.
bool readAutomationEnabled(const QString& path) noexcept;

// Replaces the file atomically, creating its folder. Throws FileSystemException.
void writeAutomationEnabled(const QString& path, bool enabled);

}  // namespace vepra
