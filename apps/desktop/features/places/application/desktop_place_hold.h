#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/run_ticket.h"
#include "features/devices/domain/device.h"
#include "features/places/domain/place_hold_state.h"
#include "features/playback/application/place_hold_access.h"
#include "foundation/core/async_mutex.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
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
// and an Android phone gets its positions in order. Every hold, stop and forget starts a new
// hold run; a send whose run is no longer current drops what it made.
class DesktopPlaceHold : public StateNotifier<std::optional<PlaceHoldState>>, public PlaceHoldAccess {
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

private:
    struct SendOptions {
        double bearing = 0;
        bool first = false;
        std::optional<QString> name;
        double speed = 0;
    };

    QCoro::Task<std::optional<QString>> send(Device device, route_core::GeoPoint point, SendOptions options,
                                             RunTicket ticket);
    QCoro::Task<std::optional<QString>> sendAndroid(Device device, route_core::GeoPoint point, SendOptions options,
                                                    RunTicket ticket);
    QCoro::Task<std::optional<QString>> sendIphone(Device device, route_core::GeoPoint point, bool first,
                                                   RunTicket ticket);
    // Ends the set process and closes the link, telling the phone nothing.
    void release();
    void closeLink(std::shared_ptr<AndroidLink> link);
    void endLingering();

    DesktopPlayback& player_;
    Places& places_;
    IphoneDriver& iphone_;
    AndroidDriver& android_;

    std::unique_ptr<RunningProcess> setProcess_;
    // A forgotten hold's set process, holding the place until the next run has the phone.
    std::unique_ptr<RunningProcess> lingering_;
    std::shared_ptr<AndroidLink> link_;
    route_core::AsyncMutex sending_;
    RunTickets holds_;
};

std::unique_ptr<DesktopPlaceHold> makeDesktopPlaceHold(ProviderContainer& c);

inline const Provider<DesktopPlaceHold> desktopPlaceHoldProvider{QStringLiteral("desktopPlaceHoldProvider"),
                                                                 makeDesktopPlaceHold};

// Lets this container's player drop a held place before it plays. The player and the hold need
// each other, so the player reaches the hold through this binding, made once by the application
// before the player is first read; the hold itself is made when a play first needs it.
void bindPlaceHold(ProviderContainer& container);

}  // namespace vepra
