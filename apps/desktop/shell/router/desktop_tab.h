#pragma once

#include "l10n/app_localizations.h"

#include <QIcon>
#include <QString>

#include <array>
#include <optional>

namespace vepra {

// The sidebar tabs in their order; a tab's index is its router branch and its sidebar position.
enum class DesktopTab { routes, places, devices, automation, settings };

inline constexpr std::array<DesktopTab, 5> kDesktopTabs = {DesktopTab::routes, DesktopTab::places, DesktopTab::devices,
                                                           DesktopTab::automation, DesktopTab::settings};

inline int tabIndex(DesktopTab tab) { return static_cast<int>(tab); }
// "/routes", "/places", "/devices", "/automation", "/settings".
QString tabPath(DesktopTab tab);
// The tab whose path this is, or none.
std::optional<DesktopTab> tabForPath(const QString& path);
// The tab's sidebar icon at `size` pixels in `color`.
QIcon tabIcon(DesktopTab tab, int size, const QColor& color);

namespace AppLabels {
QString tabLabel(const AppLocalizations& l10n, DesktopTab tab);
}  // namespace AppLabels

}  // namespace vepra
