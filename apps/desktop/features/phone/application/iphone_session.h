#pragma once

#include "features/common/application/run_ticket.h"
#include "features/phone/application/iphone_holder.h"
#include "features/phone/application/phone_session.h"
#include "features/phone/data/location_helper.h"
#include "features/toolchain/data/tool_log.h"
#include "foundation/core/async_mutex.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace vepra {

class IphoneDriver;
class ProcessRunner;
class RunningProcess;

// One iPhone. Where the private pymobiledevice3 environment and the helper are there, a hold,
// each step of the stick and a clear are each one request to the long-lived helper on its open
// location channel; else each point is a `simulate-location set` process of the tool, as before.
//
// From iOS 17 the phone keeps a simulated position only while its holder lives (the helper, or
// the set process): a new set process takes over before the old one ends, and a holder that
// ends on its own is started once more where the tool says only the connection was lost (the
// helper: `tunnel_lost` or its end), then the hold is lost with the tool's text.
class IphoneSession final : public PhoneSession {
    Q_OBJECT
public:
    struct Tools {
        IphoneDriver& driver;
        ProcessRunner& runner;
        // None: the tool's command line only.
        HelperLauncher helper;
        LocationHelper::Limits helperLimits;
    };

    IphoneSession(Device device, Tools tools, QObject* parent = nullptr);
    ~IphoneSession() override;

    QCoro::Task<std::optional<QString>> hold(HoldRequest request, RunTicket run) override;
    QCoro::Task<void> endHold(RunTicket run) override;
    QCoro::Task<void> forgetHold() override;
    void handedOver() override;
    void release() override;
    QCoro::Task<std::optional<QString>> giveBack() override;
    void close() override;
    void end() override;

    // The helper's process, while one runs (for the tests that watch it).
    qint64 helperPid() const;

    // For the player's run. What holds the phone for it (a process of the tool, or a play or a
    // set on the helper) is the session's; the run points at it and asks the session to end it.
    struct Started {
        // None when the run went stale meanwhile, or when it failed.
        QPointer<IphoneHolder> holder;
        // The English failure.
        std::optional<QString> failure;
    };
    // The phone made ready for the run's developer commands: the helper connected (it mounts the
    // developer disk image as it connects), else the image mounted for the tool. None once ready,
    // else the failure. Fails with ProcessStartException.
    QCoro::Task<std::optional<QString>> preparePlay(RunTicket run);
    // Plays the timed track: one play request on the helper, else the tool's play process. A
    // newer play, hold or clear on the helper ends it there. Fails with ProcessStartException.
    QCoro::Task<Started> play(IphonePlayRequest request, RunTicket run);
    // Holds one point until the next play or the clear, once the phone has it (see
    // IphoneDriver::set). Fails with ProcessStartException.
    QCoro::Task<Started> holdPoint(route_core::GeoPoint point, RunTicket run, const MonotonicClock& clock);
    // Ends what the holder does (a play on the helper that still plays stops) and frees it.
    void retire(IphoneHolder* holder);
    // The phone's real location again; the tool's or the helper's error when it reported one.
    // Never fails.
    QCoro::Task<std::optional<QString>> clearLocation();

private:
    QCoro::Task<std::optional<QString>> send(HoldRequest request, RunTicket run, bool retry);
    QCoro::Task<std::optional<QString>> sendByTool(HoldRequest request, RunTicket run, bool retry);
    QCoro::Task<std::optional<QString>> sendByHelper(HoldRequest request, RunTicket run);
    // Starts the helper when none runs; none once it runs, else the failure. Sets `byTool_`
    // when the helper itself cannot work here.
    QCoro::Task<std::optional<QString>> openHelper(RunTicket run);
    void onSetEnded(RunningProcess* process, int exitCode);
    void onHelperEnded(LocationHelper* helper);
    void lose(QString failure);
    QCoro::Task<void> retryAfterLoss(QString failure, RunTicket run);
    void endLingering();
    void killSet();

    Tools tools_;
    // The helper could not run on this computer: the tool's command line from now on.
    bool byTool_ = false;
    std::unique_ptr<LocationHelper> helper_;
    // A helper told goodbye, left to end by itself.
    std::unique_ptr<LocationHelper> closing_;

    std::unique_ptr<RunningProcess> setProcess_;
    // What the set process logged since it took the phone.
    ToolLog setLog_;
    // The set process holds the phone by living (iOS 17 and later).
    bool setHolds_ = false;
    // The hold already made its one new start after a lost connection.
    bool retried_ = false;
    // A forgotten hold's holder, keeping the place until the next run has the phone.
    std::unique_ptr<RunningProcess> lingering_;

    // The helper's play or set for the player now, which the helper's end or its play's end
    // ends; none once a newer request went to the helper.
    QPointer<IphoneHolder> helperPlay_;
    QPointer<IphoneHolder> helperHold_;
    void endHelperHolders(const IphoneHolderEnd& end);
    QCoro::Task<void> stopHelperPlay();
    // A play on the helper was let go and nothing newer went there yet.
    bool stopPending_ = false;
    QCoro::Task<HelperAnswer> askHelper(std::function<QCoro::Task<HelperAnswer>(LocationHelper&)> ask, RunTicket run);

    // The point the phone holds now and the run that sent it.
    std::optional<HoldRequest> held_;
    RunTicket heldRun_;

    foundation::AsyncMutex sending_;
    // One for each step: a newer step voids a step still waiting to be sent, not one under way.
    RunTickets steps_;
    // Stale once the session is gone, for the waits that outlive it.
    RunTickets self_;
};

}  // namespace vepra
