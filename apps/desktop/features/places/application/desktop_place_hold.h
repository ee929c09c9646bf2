#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/run_ticket.h"
#include "features/devices/domain/device.h"
#include "features/phone/application/phone_session.h"
#include "features/places/domain/place_hold_state.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace vepra {

class DesktopPlayback;
class PhoneSession;
class PhoneSessions;
class Places;

// Holds a phone at one place and moves it from there, through the phone's session: an iPhone
// through the helper or a pymobiledevice3 set process that holds the position, an Android phone
// through place requests to the companion app. Lives as long as its provider container.
//
// The session sends one point at a time in the order asked, and a step still waiting when a
// newer one comes is dropped: the phone is never more than one step behind the stick. Every
// hold, stop and forget starts a new hold run; a send whose run is no longer current sends
// nothing, and what it made is dropped.
//
// From iOS 17 the holder (the helper or the set process) is what holds the phone: when it ends on
// its own the hold ends with the tool's text (`endedOnItsOwn`), after one new start where the
// tool says only the connection was lost.
class DesktopPlaceHold : public StateNotifier<std::optional<PlaceHoldState>> {
    Q_OBJECT
public:
    // `player` is stopped before a place is held; `places` records the place.
    DesktopPlaceHold(DesktopPlayback& player, Places& places, PhoneSessions& phones, QObject* parent = nullptr);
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
    // Ends the hold's holder and link without telling the phone, as a route plays (which asks
    // the phones' sessions directly; the hold drops its place when they say so).
    QCoro::Task<void> forget();
    // The run that followed `forget` holds the phone now.
    void handedOver();

    // Why the last hold ended without being asked to, in English; none until one did.
    const std::optional<QString>& lastEnd() const { return lastEnd_; }

signals:
    // The phone let go of the held place by itself; `message` is the English text to show.
    void endedOnItsOwn(const QString& message);

private:
    // Each send carries the ticket of the hold run it belongs to.
    QCoro::Task<std::optional<QString>> send(const Device& device, HoldRequest request, RunTicket ticket);
    // Ends the hold as `stop` does; gives the ticket of the run it started.
    QCoro::Task<RunTicket> stopHold();
    void onHoldLost(const QString& failure);
    // A route is about to play: the phones' sessions dropped every held point.
    void onHoldsForgotten();
    void endOnItsOwn(const QString& failure);

    DesktopPlayback& player_;
    Places& places_;
    PhoneSessions& phones_;
    // The session of the phone last sent to.
    QPointer<PhoneSession> session_;

    std::optional<QString> lastEnd_;
    // A new run at each stop (a hold starts with one), forget, failed hold and end on its own:
    // what an older run still sends is void.
    RunTickets holds_;
};

std::unique_ptr<DesktopPlaceHold> makeDesktopPlaceHold(ProviderContainer& c);

inline const Provider<DesktopPlaceHold> desktopPlaceHoldProvider{QStringLiteral("desktopPlaceHoldProvider"),
                                                                 makeDesktopPlaceHold};

}  // namespace vepra
