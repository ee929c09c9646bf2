#pragma once

#include "features/common/application/provider_container.h"
#include "features/devices/application/active_device.h"
#include "features/devices/application/devices.h"
#include "features/devices/domain/device.h"
#include "foundation/loopback/control_types.h"
#include "route_core/detour/detour.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <variant>

namespace vepra {

class DesktopPlaceHold;
class DesktopPlayback;
class DesktopPlayerSettings;
class GeoApi;
class LiveReroute;
class Places;
class Routes;
class SelectedDevice;
class SelectedRoute;

// The commands of the local control interface. Holds no state of its own: every command reads
// and acts through the same holders as the screens, so they show at once what a script did.
// Every refusal is an answer {"error": text} with a status of 400 or more.
class DesktopAutomationCommands {
public:
    struct Uses {
        DesktopPlayback& playback;
        DesktopPlayerSettings& settings;
        DesktopPlaceHold& placeHold;
        LiveReroute& reroute;
        Routes& routes;
        SelectedRoute& selectedRoute;
        route_core::RouteRepository& repository;
        Devices& devices;
        SelectedDevice& selectedDevice;
        ActiveDevice& activeDevice;
        Places& places;
        GeoApi& geoApi;
    };

    explicit DesktopAutomationCommands(Uses uses) : uses_(uses) {}

    // Arguments come from the query with the body's entries laid over it.
    QCoro::Task<foundation::ControlAnswer> handle(QString method, QString path, foundation::QueryParameters query,
                                                  foundation::JsonMap body);

private:
    using Args = foundation::JsonMap;
    struct Refusal {
        int status;
        QString text;
    };
    // A detour, none (the value was null), or why the value gives no detour.
    using DetourSource = std::variant<route_core::DetourPtr, Refusal>;

    QCoro::Task<foundation::ControlAnswer> state();
    QCoro::Task<foundation::ControlAnswer> routes();
    QCoro::Task<foundation::ControlAnswer> devices();
    QCoro::Task<foundation::ControlAnswer> places();
    QCoro::Task<foundation::ControlAnswer> search(Args args);
    QCoro::Task<foundation::ControlAnswer> place(Args args);
    QCoro::Task<foundation::ControlAnswer> play(Args args);
    QCoro::Task<foundation::ControlAnswer> pauseResume(bool pause);
    QCoro::Task<foundation::ControlAnswer> stop();
    QCoro::Task<foundation::ControlAnswer> detour(Args args);
    QCoro::Task<foundation::ControlAnswer> reroute(Args args);

    QCoro::Task<std::optional<route_core::SavedRoute>> findRoute(QString text);
    QCoro::Task<std::optional<Device>> device(QString text);
    QCoro::Task<DetourSource> detourFrom(foundation::Json value);

    // The held place's name; none while nothing is held.
    std::optional<QString> heldPlaceName();

    Uses uses_;
};

// Over the holders of this container.
std::unique_ptr<DesktopAutomationCommands> makeDesktopAutomationCommands(ProviderContainer& c);

}  // namespace vepra
