#pragma once

#include "features/playback/domain/desktop_playback_state.h"
#include "ui/theme/app_icons.h"

#include <QIcon>
#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace vepra {

// "1 point", "3 points"; in Persian the number and " نقطه" for every count.
QString pointCountText(int count);

// The keys of one editing action: the standard key of the platform first (what the tooltips
// show), then the meta-key forms.
std::vector<QKeySequence> undoKeys();
std::vector<QKeySequence> redoKeys();
std::vector<QKeySequence> deleteKeys();

// A key sequence as the platform writes it, kept left to right inside Persian text.
QString keyText(const QKeySequence& keys);

// Why a route cannot be edited now: "Stop playback to edit a route" while a run is starting,
// playing or paused; none otherwise.
std::optional<QString> editRouteBlocked(const DesktopPlaybackState& state);

// An ink icon of 22 px for `widget`, turned round while it lays out right to left: the undo and
// redo arrows point along the reading direction.
QIcon readingIcon(ui::AppIcon icon, const QWidget* widget);

}  // namespace vepra
