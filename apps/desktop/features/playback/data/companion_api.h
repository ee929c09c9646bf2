#pragma once

#include "features/playback/domain/desktop_playback_state.h"
#include "features/routes/domain/desktop_settings.h"
#include "foundation/loopback/control_client.h"
#include "route_core/detour/detour.h"
#include "route_core/library/saved_route.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vepra {

// The companion app's HTTP API as the desktop speaks it.
namespace companion {

// What the user is told when the companion app is not the phone's mock location app.
QString mockAppMessage();

// An answer of 400 or more is a refusal: its `error`, else "HTTP <status>". None below 400.
std::optional<QString> refusalOf(const foundation::ControlCallResult& answer);
// The three refusals that mean the app is not the mock location app become `mockAppMessage`;
// every other message is kept.
QString withMockAppHint(const QString& message);

// POST /play: the saved route's name, file name and source (Base64), with the run's settings.
foundation::JsonMap playBody(const route_core::SavedRoute& saved, const QByteArray& source,
                             const DesktopSettings& settings);
// POST /detour: the detour's map and where it leaves the route.
foundation::JsonMap detourBody(const route_core::Detour& detour, route_core::DetourLeave leave);

// One answer to GET /state.
struct PhoneState {
    // `idle` for any status the desktop does not know.
    DesktopPlaybackStatus status = DesktopPlaybackStatus::idle;
    std::int64_t cycle = 0;
    double elapsedSeconds = 0;
    std::optional<std::int64_t> index;
    // The phone's failure, hint applied, when the status is error.
    std::optional<QString> error;
};

// Throws FormatException when `cycle`, `elapsedSeconds` or `index` is present but not a number.
PhoneState readState(const foundation::JsonMap& body);

}  // namespace companion
}  // namespace vepra
