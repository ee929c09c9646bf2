#pragma once

#include "features/common/application/provider_container.h"

#include <functional>

class QWidget;

namespace vepra {

// What the settings page takes from screens that come with their own work. Each is bound in
// `bindApplication`; an unset field leaves its card out.
struct SettingsPageSeams {
    // The account card at the top of the page, for the given parent; null when there is no
    // account to show.
    std::function<QWidget*(QWidget* parent)> accountCard;
};

inline const Provider<SettingsPageSeams> settingsPageSeamsProvider{
    QStringLiteral("settingsPageSeamsProvider"),
    [](ProviderContainer&) { return std::make_unique<SettingsPageSeams>(); }};

}  // namespace vepra
