#pragma once

#include "features/common/application/notifier.h"
#include "features/playback/domain/desktop_playback_state.h"

#include <QObject>

namespace vepra {

// Watches the player's status for the whole run: a change to finished logs one finished run, a
// change to error reports one stopped player with its message. The status the player has when
// the watch begins counts as no change.
class PlaybackStatusWatcher : public QObject {
    Q_OBJECT
public:
    explicit PlaybackStatusWatcher(const StateNotifier<DesktopPlaybackState>& player, QObject* parent = nullptr);

private:
    void onChanged();

    const StateNotifier<DesktopPlaybackState>& player_;
    DesktopPlaybackStatus last_;
};

}  // namespace vepra
