/*
 * Compares the player's status with the last one seen each time the player notifies, and passes a
 * move to finished or error on to the app's log or error reports. Notifications that leave the
 * status alone are dropped.
 */
#include "app/root/playback_status_watcher.h"

#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"

namespace vepra {

PlaybackStatusWatcher::PlaybackStatusWatcher(const StateNotifier<DesktopPlaybackState>& player, QObject* parent)
    : QObject(parent), player_(player), last_(player.state().status) {
    connect(&player, &Notifier::changed, this, &PlaybackStatusWatcher::onChanged);
}

void PlaybackStatusWatcher::onChanged() {
    const DesktopPlaybackStatus previous = last_;
    const DesktopPlaybackStatus next = player_.state().status;
    if (next == previous) return;
    // Stored before the reporting, so a notification raised during it compares with the new
    // status.
    last_ = next;
    if (next == DesktopPlaybackStatus::finished) {
        foundation::AppEvents::log(foundation::AppEvent::playbackFinished);
    } else if (next == DesktopPlaybackStatus::error) {
        // An error without a message is still reported, with an empty text.
        foundation::AppErrors::report(foundation::EngineStoppedError(player_.state().error.value_or(QString())),
                                      std::nullopt, QStringLiteral("playback"));
    }
}

}  // namespace vepra
