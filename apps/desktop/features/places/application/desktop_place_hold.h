#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/run_ticket.h"
#include "features/devices/domain/device.h"
#include "features/places/domain/place_hold_state.h"
#include "features/playback/application/place_hold_access.h"
#include "features/toolchain/data/tool_log.h"
#include "foundation/core/async_mutex.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace vepra {

class AndroidDriver;
class AndroidLink;
class DesktopPlayback;
class IphoneDriver;
class Places;
class RunningProcess;

// Holds a phone at one place and moves it from there: an iPhone through a pymobiledevice3 set
// process that lives as long as the position is held, an Android phone through place requests
// to the companion app. Lives as long as its provider container; when destroyed it ends the
// process and closes the link without telling the phone.
//
// Sends run one at a time in the order asked, so an iPhone hold never has two set processes
// and an Android phone gets its positions in order. A move that is still waiting when a newer
// one comes is dropped: the phone is never more than one step behind the stick. Every hold,
// stop and forget starts a new hold run; a send whose run is no longer current drops what it
// made.
//
// From iOS 17 the set process is what holds the phone: when it ends on its own the hold ends
// with the tool's text (`endedOnItsOwn`), after one new set where the tool says only the
// connection was lost.
class DesktopPlaceHold : public StateNotifier<std::optional<PlaceHoldState>>, public PlaceHoldAccess {
    Q_OBJECT
public:
    // `player` is stopped before a place is held; `places` records the place.
    DesktopPlaceHold(DesktopPlayback& player, Places& places, IphoneDriver& iphone, AndroidDriver& android,
                     QObject* parent = nullptr);
    ~DesktopPlaceHold() override;

    // Stops what played, records the place and sends the point; none when the phone has it,
    // else the English failure, with nothing left held.
    QCoro::Task<std::optional<QString>> hold(Device device, route_core::GeoPoint point,
                                             std::optional<QString> name = std::nullopt);
    // Moves the held point along the bearing (degrees) by the metres and sends it; nothing
    // while nothing is held. The state moves even when the send fails.
    QCoro::Task<void> move(double bearing, double meters, double speed);
    QCoro::Task<void> moveTo(route_core::GeoPoint point, double bearing, double speed);
    // Ends the hold and gives the phone its real location back.
    QCoro::Task<void> stop();
    // Ends the hold's process and link without telling the phone, before a route plays.
    QCoro::Task<void> forget() override;
    void handedOver() override;

    // Why the last hold ended without being asked to, in English; none until one did.
    const std::optional<QString>& lastEnd() const { return lastEnd_; }

signals:
    // The phone let go of the held place by itself; `message` is the English text to show.
    void endedOnItsOwn(const QString& message);

private:
    struct SendOptions {
        double bearing = 0;
        bool first = false;
        std::optional<QString> name;
        double speed = 0;
        // The move's ticket, none for what is not a move; only the newest waiting move is sent.
        std::optional<RunTicket> move;
        // The one new set after the tool lost its connection.
        bool retry = false;
    };

    // Each send carries the ticket of the hold run it belongs to.
    QCoro::Task<std::optional<QString>> send(Device device, route_core::GeoPoint point, SendOptions options,
                                             RunTicket ticket);
    QCoro::Task<std::optional<QString>> sendAndroid(Device device, route_core::GeoPoint point, SendOptions options,
                                                    RunTicket ticket);
    QCoro::Task<std::optional<QString>> sendIphone(Device device, route_core::GeoPoint point, bool first,
                                                   RunTicket ticket, bool retry);
    // Ends the hold as `stop` does; gives the ticket of the run it started.
    QCoro::Task<RunTicket> stopHold();
    // The hold's set process ended while it held the phone.
    void onSetEnded(RunningProcess* process, int exitCode);
    QCoro::Task<void> retryAfterLoss(QString failure, RunTicket ticket);
    void endOnItsOwn(const QString& failure);
    // Ends the set process and closes the link, telling the phone nothing.
    void release();
    void closeLink(std::shared_ptr<AndroidLink> link);
    void endLingering();

    DesktopPlayback& player_;
    Places& places_;
    IphoneDriver& iphone_;
    AndroidDriver& android_;

    std::unique_ptr<RunningProcess> setProcess_;
    // What the set process logged since it took the phone.
    ToolLog setLog_;
    // The set process holds the phone by living (iOS 17 and later).
    bool setHolds_ = false;
    // The hold already made its one new set after a lost connection.
    bool retried_ = false;
    std::optional<QString> lastEnd_;
    // A forgotten hold's set process, holding the place until the next run has the phone.
    std::unique_ptr<RunningProcess> lingering_;
    std::shared_ptr<AndroidLink> link_;
    foundation::AsyncMutex sending_;
    // A new run at each stop (a hold starts with one), forget, failed hold and end on its own:
    // what an older run still sends is void.
    RunTickets holds_;
    // One for each move: a newer move voids a move still waiting to be sent, not one under way.
    RunTickets moves_;
};

std::unique_ptr<DesktopPlaceHold> makeDesktopPlaceHold(ProviderContainer& c);

inline const Provider<DesktopPlaceHold> desktopPlaceHoldProvider{QStringLiteral("desktopPlaceHoldProvider"),
                                                                 makeDesktopPlaceHold};

// Lets this container's player drop a held place before it plays. The player and the hold need
// each other, so the player reaches the hold through this binding, made once by the application
// before the player is first read; the hold itself is made when a play first needs it.
void bindPlaceHold(ProviderContainer& container);

}  // namespace vepra
