#pragma once

#include "features/common/domain/shared_value.h"
#include "features/devices/domain/device.h"
#include "features/playback/domain/desktop_playback_status.h"
#include "foundation/core/date_time.h"
#include "route_core/detour/detour.h"
#include "route_core/model/geo_route.h"
#include "route_core/timeline/timeline.h"

#include <QString>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace vepra {

// The player's state as the screens and the control interface read it. The default value is the
// idle one. The route, the timeline and the metres are shared between copies of the state, so a
// tick that moves the progress copies none of them.
struct DesktopPlaybackState {
    DesktopPlaybackStatus status = DesktopPlaybackStatus::idle;
    std::optional<Device> device;
    // The saved route being played; none for a route that is not in the library.
    std::optional<QString> routeId;
    // The given route, or the route of the applied detour.
    SharedValue<route_core::GeoRoute> route;
    // One cycle built from `route`; none until built.
    SharedValue<route_core::Timeline> timeline;
    // Metres from the first sample to each sample, measured before the signal effects moved them;
    // none (no metres) until the timeline is built.
    SharedValue<std::vector<double>> cumulativeMeters;
    // Since the run's start, counted across cycles.
    foundation::Micros elapsed{0};
    int index = 0;
    std::optional<QString> error;
    // Compared by identity.
    std::shared_ptr<const route_core::DetouredRoute> detour;

    bool operator==(const DesktopPlaybackState&) const = default;

    // The sample at `index`, clamped into the timeline; none without samples.
    std::optional<route_core::TimelineSample> sample() const;
    // The metres done at `index`, clamped; 0 without any.
    double doneMeters() const;
    // `elapsed` within the current cycle; `elapsed` itself for once, zero without a timeline or
    // with a cycle of no length.
    foundation::Micros cycleElapsed() const;

    DesktopPlaybackState withStatus(DesktopPlaybackStatus s) const {
        DesktopPlaybackState c = *this;
        c.status = s;
        return c;
    }
    DesktopPlaybackState withElapsed(foundation::Micros e) const {
        DesktopPlaybackState c = *this;
        c.elapsed = e;
        return c;
    }
    DesktopPlaybackState withIndex(int i) const {
        DesktopPlaybackState c = *this;
        c.index = i;
        return c;
    }
    DesktopPlaybackState withError(std::optional<QString> e) const {
        DesktopPlaybackState c = *this;
        c.error = std::move(e);
        return c;
    }
};

// A failed comparison of states shows where the run stood and the error it ended with.
inline void PrintTo(const DesktopPlaybackState& state, std::ostream* os) {
    *os << playbackStatusName(state.status);
    if (state.error) *os << " (error: \"" << state.error->toStdString() << "\")";
    if (state.device) *os << " on " << state.device->id.toStdString();
    *os << " at sample " << state.index;
}

}  // namespace vepra
