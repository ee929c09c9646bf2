#pragma once

#include <QString>

#include <array>
#include <optional>

namespace ui {

// The interface language choice, stored by name.
enum class AppLanguage { system, fa, en };

inline constexpr std::array<AppLanguage, 3> kAllAppLanguages = {AppLanguage::system, AppLanguage::fa, AppLanguage::en};

// "system", "fa", "en".
QString appLanguageName(AppLanguage language);
// The value of exactly that name (case matters); `fa` for no match or no text.
AppLanguage appLanguageFromName(const std::optional<QString>& name);

}  // namespace ui
