#pragma once

#include "features/common/application/run_ticket.h"
#include "features/common/data/scheduler.h"
#include "features/devices/domain/device.h"
#include "features/playback/application/playback_run.h"
#include "features/routes/domain/desktop_settings.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"

#include <memory>
#include <optional>

namespace vepra {

class AndroidSession;
class AndroidLink;

// A run on an Android phone: the companion app gets the saved route's file with the run's
// settings and plays it itself; the run opens the link, follows the app's progress with a
// one-second poll (one request at a time) and passes on pause, resume, stop and live detours.
class AndroidRun final : public PlaybackRun, public std::enable_shared_from_this<AndroidRun> {
public:
    struct Tools {
        // The phone's session, which opens and closes the run's link.
        AndroidSession& phone;
        // Where the saved route's source file is read from.
        route_core::RouteRepository& repository;
        Scheduler& scheduler;
    };

    // Without a saved route the start fails: the app needs the route's file.
    AndroidRun(PlaybackRunHost& host, RunTicket ticket, Tools tools, Device device,
               std::optional<route_core::SavedRoute> saved, DesktopSettings settings);
    ~AndroidRun() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<std::optional<QString>> sendDetour(route_core::DetourPtr detour,
                                                   route_core::DetourLeave leave) override;
    QCoro::Task<void> followDetour() override;
    void stopTimer() override;
    QCoro::Task<void> stop() override;
    void release() override;

private:
    QCoro::Task<void> poll();
    QCoro::Task<void> command(QString path, DesktopPlaybackStatus statusToSet);
    // Closes the run's link, if it still has one, without waiting.
    void disconnect();
    // Closes a link that is no longer the run's, without waiting.
    void closeLink(std::shared_ptr<AndroidLink> link);

    PlaybackRunHost& host_;
    RunTicket ticket_;
    Tools tools_;
    Device device_;
    std::optional<route_core::SavedRoute> saved_;
    DesktopSettings settings_;

    std::shared_ptr<AndroidLink> link_;
    std::unique_ptr<ScheduledCall> timer_;
    bool pollBusy_ = false;
    // The app took the route: from then on it takes detours too.
    bool accepted_ = false;
};

}  // namespace vepra
