#pragma once

#include "foundation/core/date_time.h"
#include "ui/l10n/ui_localizations.h"

#include <QString>

#include <optional>

namespace ui {

// The host of Neshan's developer panel, named in the key texts and the Neshan help text.
inline constexpr const char* kNeshanPanelHost = "platform.neshan.org";

// "no stops", "1 stop", "3 stops"; Persian "بدون توقف" or the count and " توقف".
QString stops(const UiLocalizations& l10n, long long count);
// "45 s", "2 min", "1 h 5 min" of the whole seconds; minutes rounded, halves up.
QString duration(const UiLocalizations& l10n, foundation::Micros duration);
// "Never played", "Played today", "Played yesterday" or "Played N days ago", by calendar days.
QString lastPlayed(const UiLocalizations& l10n, const std::optional<foundation::DateTime>& playedAt,
                   const foundation::DateTime& now);
// The display text of one of the Neshan client's own failure messages, or none for any other.
std::optional<QString> neshanMessage(const UiLocalizations& l10n, const QString& message);

}  // namespace ui
