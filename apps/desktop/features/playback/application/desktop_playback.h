#pragma once

#include "features/common/application/monotonic_clock.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/scheduler.h"
#include "features/playback/domain/desktop_playback_state.h"
#include "features/routes/domain/desktop_settings.h"
#include "foundation/core/date_time.h"
#include "route_core/detour/detour.h"
#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vepra {

class AndroidDriver;
class AndroidLink;
class IphoneDriver;
class PlayChild;

// Plays one route to one phone as a timed simulation. For an iPhone it writes the samples still
// to come as a timed GPX track and has pymobiledevice3 play it, while its own one-second tick
// moves the current sample along the same clock. For an Android phone it hands the saved route
// to the companion app and follows the app's progress with a one-second poll. Lives as long as
// its provider container.
//
// Every `play` and `stop` starts a new run; each step of a start checks after every wait that
// its run is still the current one, so a stop or a second play in between leaves nothing of the
// older start behind.
class DesktopPlayback : public StateNotifier<DesktopPlaybackState> {
    Q_OBJECT
public:
    // `container` is asked lazily for the place hold, the player settings and the selected
    // route, which may themselves read the player.
    DesktopPlayback(ProviderContainer& container, IphoneDriver& iphone, AndroidDriver& android, Scheduler& scheduler,
                    const MonotonicClock& clock, route_core::Clock wallClock = route_core::systemClock(),
                    QObject* parent = nullptr);
    // Ends the child, the timer and the Android link, leaving the state as it is.
    ~DesktopPlayback() override;

    // Never throws: failures end in status error with a message.
    QCoro::Task<void> play(Device device, route_core::GeoRoute route, std::optional<route_core::SavedRoute> saved);
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    QCoro::Task<void> stop();
    // None when the detour was applied, else the reason.
    QCoro::Task<std::optional<QString>> detourNow(std::shared_ptr<const route_core::Detour> detour,
                                                  route_core::DetourLeave leave = route_core::DetourLeave::now);
    // The refusal text while the current settings repeat ping-pong, else none.
    std::optional<QString> detourRefusal() const;
    // Metres from the current progress to where the detour leaves the route; 0 without a route.
    double metersToStart(const std::shared_ptr<const route_core::Detour>& detour) const;

private:
    struct Built {
        std::vector<double> cumulative;
        route_core::Timeline timeline;
    };

    static QCoro::Task<Built> build(route_core::GeoRoute route, DesktopSettings settings, bool isIos);
    QCoro::Task<DesktopSettings> currentSettings();
    QCoro::Task<void> runFrom(route_core::Micros offset);
    void restartFrom(route_core::Micros offset);
    void tick();
    void onExit(PlayChild* child, int exitCode, const QString& errorText);
    void fail(const QString& message);
    void killProcess();
    void teardown();
    void disconnect();
    QCoro::Task<void> holdPausedSample();
    void releaseHold();
    void startTimer();
    // Ends a child that is no longer wanted and frees it (and its track folder) once it has ended.
    void retire(PlayChild* child);

    // The Android branches: the companion app plays, the player follows its progress.
    QCoro::Task<void> playAndroid(Device device, route_core::SavedRoute saved, DesktopSettings settings);
    QCoro::Task<void> pollAndroid();
    QCoro::Task<void> androidCommand(QString path, DesktopPlaybackStatus statusToSet);
    void startPollTimer();
    // Closes a link that is no longer the player's, without waiting.
    void closeLink(std::shared_ptr<AndroidLink> link);

    ProviderContainer& container_;
    IphoneDriver& iphone_;
    AndroidDriver& android_;
    Scheduler& scheduler_;
    const MonotonicClock& clock_;
    route_core::Clock wallClock_;

    // The running play process of an iPhone run, with its track; owned as a child QObject.
    QPointer<PlayChild> child_;
    // Holds the paused position on a phone whose tool gives it up when its play process ends.
    QPointer<PlayChild> hold_;
    std::unique_ptr<ScheduledCall> timer_;
    std::shared_ptr<AndroidLink> androidLink_;
    bool pollBusy_ = false;
    // The monotonic time at which `elapsed` was zero.
    std::optional<route_core::Micros> startInstant_;
    bool killed_ = false;

    std::uint64_t run_ = 0;
    // Moves whenever a child is started or ended on purpose, so a start that finds it moved
    // drops the child it made.
    std::uint64_t childGeneration_ = 0;
};

// The player of the run.
extern const Provider<DesktopPlayback> desktopPlaybackProvider;

}  // namespace vepra
