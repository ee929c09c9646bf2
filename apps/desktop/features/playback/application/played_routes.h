#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/playback/domain/desktop_playback_state.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vepra {

class Routes;

// Records in the library when a saved route was last played: once a run that reached playing
// ends, whether it finished, was stopped, failed or gave way to another run.
class PlayedRoutes : public QObject {
    Q_OBJECT
public:
    PlayedRoutes(const StateNotifier<DesktopPlaybackState>& player, Routes& routes, QObject* parent = nullptr);

private:
    void onChanged();

    const StateNotifier<DesktopPlaybackState>& player_;
    Routes& routes_;
    // The saved route of the run that is playing now.
    std::optional<QString> playing_;
};

// Made at start-up and kept for the run.
extern const Provider<PlayedRoutes> playedRoutesProvider;

}  // namespace vepra
